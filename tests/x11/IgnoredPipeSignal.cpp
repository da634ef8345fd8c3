// Both programs ignore SIGPIPE before they open any connection, so that a
// peer or an X server that goes away mid-write is an error to handle, not
// the end of the process. The X pieces under test here rely on that too:
// a test whose X server goes away would otherwise die on the next write.
#include <csignal>

namespace {

[[maybe_unused]] const bool pipeSignalIgnored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;

} // namespace
