#include "network/NameClaim.h"
#include "network/NameRoom.h"
#include "network/SavedNames.h"

#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace RemoteFramebufferServer;
using TestSupport::TemporaryFolder;

namespace {

std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

bool kernelHas(const std::string& fileSystem) {
    std::ifstream known("/proc/filesystems");
    std::string line;
    while (std::getline(known, line)) {
        if (line.ends_with("\t" + fileSystem)) return true;
    }
    return false;
}

// Why a vfat image cannot be mounted here, or nothing when it can be tried.
std::optional<std::string> whyNoVfat() {
    if (geteuid() != 0)
        return "mounting a vfat image needs root: vfat cannot be mounted inside a user namespace";
    if (!kernelHas("vfat")) return "this kernel has no vfat file system";
    if (std::system("command -v mkfs.vfat >/dev/null 2>&1") != 0) return "mkfs.vfat (dosfstools) is not installed";
    if (access("/dev/loop-control", R_OK | W_OK) != 0) return "no loop devices";
    return std::nullopt;
}

// In a child process with a mount namespace of its own, mounts a fresh vfat
// image on a folder, saves a file there as the receiver does, and reports
// one line: "saved <name>" or "failed: <why>", or "skip: <why>" when the
// image could not be mounted. The mount goes with the child's namespace.
std::string saveOnVfat(const TemporaryFolder& work, const std::string& sent) {
    const std::string image = work / "fat.img";
    const std::string mounted = work / "mnt";
    const std::string report = work / "report";
    std::filesystem::create_directory(mounted);
    std::string make = "truncate -s 4M '" + image + "' && mkfs.vfat '" + image + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) return "skip: could not make a vfat image";

    pid_t child = fork();
    if (child == 0) {
        auto finish = [&](const std::string& line, int status) {
            std::ofstream(report) << line;
            _exit(status);
        };
        if (unshare(CLONE_NEWNS) != 0) finish("skip: no mount namespace", 0);
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) finish("skip: no private mounts", 0);
        std::string attach = "mount -o loop,utf8 '" + image + "' '" + mounted + "' 2>/dev/null";
        if (std::system(attach.c_str()) != 0) finish("skip: the vfat image could not be mounted", 0);
        try {
            std::string part = mounted + "/.part";
            std::ofstream(part) << "new";
            std::string saved = SavedNames::safeName(sent, SavedNames::nameFits(mounted), false, true);
            std::string path = NameClaim::claimName(saved, part, mounted);
            std::ifstream read(path);
            std::stringstream content;
            content << read.rdbuf();
            if (content.str() != "new") finish("failed: the saved file holds \"" + content.str() + "\"", 0);
            finish("saved " + std::filesystem::path(path).filename().string(), 0);
        } catch (const std::exception& error) {
            finish(std::string("failed: ") + error.what(), 0);
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    std::ifstream read(report);
    std::string line;
    std::getline(read, line);
    return line.empty() ? "failed: the child reported nothing" : line;
}

} // namespace

// vfat answers 1530 for its longest name but keeps 255 UTF-16 units: a long
// name dropped there is saved, shortened, rather than lost.
TEST(FatDropFolder, SavesALongNameShortened) {
    if (auto why = whyNoVfat()) GTEST_SKIP() << *why;
    TemporaryFolder work;
    const std::string han = "\xE6\xBC\xA2";
    struct Case {
        std::string sent;
        std::string saved;
    };
    const Case cases[] = {
        {repeated("a", 300) + ".txt", repeated("a", 243) + ".txt"},
        {repeated(han, 300), repeated(han, 247)},
    };
    for (const Case& c : cases) {
        std::string outcome = saveOnVfat(work, c.sent);
        if (outcome.starts_with("skip: ")) GTEST_SKIP() << outcome.substr(6);
        EXPECT_EQ(outcome, "saved " + c.saved);
        std::filesystem::remove(work / "fat.img");
    }
}
