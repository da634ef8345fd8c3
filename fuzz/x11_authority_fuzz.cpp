// The Xauthority reader: a file's records, then the choice of a cookie for
// a local display, both for the bytes as they are and through the file
// reader itself.

#include "x11/X11Authority.h"

#include "TemporaryFolder.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace quenmire::x11;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using quenmire::x11::X11Authority;
    static TestSupport::TemporaryFolder* folder = new TestSupport::TemporaryFolder;

    const X11Authority::Bytes bytes(data, data + size);
    std::vector<X11Authority::Entry> entries = X11Authority::entries(bytes);
    // Every complete record reads back as it was written.
    for (const X11Authority::Entry& entry : entries) {
        try {
            if (X11Authority::entries(entry.bytes()) != std::vector{entry}) std::abort();
        } catch (const X11Authority::Unencodable&) {
        }
    }
    for (const char* display : {":0", ":1.0", "unix:7", "host:0", ":", ""})
        X11Authority::choose(entries, display, "fuzzhost");

    const std::string file = *folder / "Xauthority";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    X11Authority::forDisplay(":0", file);
    return 0;
}
