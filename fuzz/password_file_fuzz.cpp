// The server's password file: the bytes through the password rule, and the
// same bytes as an owner-only file through the reader that the server and
// `--setup` use, which reads its one line a byte at a time.

#include "password/ServerPasswordFile.h"

#include "TemporaryFolder.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/stat.h>

using namespace quenmire::password;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace File = quenmire::password::ServerPasswordFile;
    static TestSupport::TemporaryFolder* folder = new TestSupport::TemporaryFolder;

    auto rule = File::password(std::vector<std::uint8_t>(data, data + size));

    const std::string file = *folder / "password";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    chmod(file.c_str(), 0600);
    try {
        std::optional<std::string> loaded = File::load(file);
        // What the reader takes, the rule takes too.
        if (!loaded) std::abort();
        auto again = File::password(std::vector<std::uint8_t>(loaded->begin(), loaded->end()));
        if (!std::holds_alternative<std::string>(again)) std::abort();
    } catch (const File::Problem&) {
    }
    return 0;
}
