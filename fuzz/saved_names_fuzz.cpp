// The names a viewer sends, down the road a received file takes: repaired
// as UTF-8, made safe (the last piece, no control or bidirectional
// characters, fitted to the folder, the Windows rules when asked), unhidden
// when the drop folder is the home folder, then claimed for real in a
// temporary drop folder, one to three times over so that the numbered names
// are taken too.
//
// The first byte of an input chooses: bit 0 the Windows rules, bit 1 the
// Windows mapping, bit 2 the drop folder as the home folder, bits 3-4 how
// many claims. The rest is the name. Every claimed path is a direct child of
// the drop folder, and nothing appears anywhere else under the temporary root.

#include "editions/windows/WindowsNames.h"
#include "network/NameClaim.h"
#include "network/SavedNames.h"
#include "support/Unicode.h"

#include "TemporaryFolder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace quenmire::support;
using namespace quenmire::network;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "saved_names_fuzz: %s\n", what.c_str());
    std::abort();
}

// Every path under `root`, the drop folder's entries included.
std::vector<std::string> everything(const std::string& root) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        found.push_back(entry.path().string());
    return found;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TestSupport::TemporaryFolder* root = new TestSupport::TemporaryFolder;
    if (size < 1) return 0;
    const bool windowsRules = data[0] & 1, windowsMapping = data[0] & 2, inHome = data[0] & 4;
    const int claims = 1 + (data[0] >> 3 & 3) % 3;
    const std::string sent =
        quenmire::support::repairedUTF8(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));

    const std::string folder = *root / "Drop";
    const std::string home = inHome ? folder : *root / "Home";
    std::filesystem::create_directories(folder);

    std::string saved = SavedNames::safeName(
        sent, SavedNames::nameFits(folder),
        windowsRules ? std::optional(quenmire::windows::WindowsNames::savedNameRules(windowsMapping))
                     : std::nullopt);
    if (saved.empty()) fail("an empty saved name for a sent name");
    if (saved.starts_with('.')) saved = SavedNames::unhidden(saved, folder, home);

    std::vector<std::string> claimed;
    for (int i = 0; i < claims; ++i) {
        std::string part =
            folder + "/.quenmire-transfer-00000000-0000-4000-8000-00000000000" + std::to_string(i) + ".part";
        int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) fail("could not make the part file");
        close(fd);
        try {
            std::string path = NameClaim::claimName(saved, part, folder);
            if (!SavedNames::isDirectChild(path, folder)) fail("claimed outside the drop folder: " + path);
            claimed.push_back(path);
        } catch (const std::exception&) {
            // A name the folder cannot take is refused; the part file stays
            // for the receiver to remove, as it does.
            std::filesystem::remove(part);
        }
    }

    for (const std::string& path : everything(root->path())) {
        if (path == folder) continue;
        if (std::find(claimed.begin(), claimed.end(), path) == claimed.end())
            fail("made something unclaimed: " + path);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
