#include "editions/NothingShown.h"

namespace RemoteFramebufferServer {

NothingShown::NothingShown(std::string name)
    : name_(std::move(name)), frame_(1, 1, FrameBuffer::Bytes{0, 0, 0, 255}) {}

} // namespace RemoteFramebufferServer
