#pragma once

#include "rfb/Clipboard.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace RemoteFramebufferServer {

// The platform pasteboard: its change count and plain text are read on any
// thread; it is written only on the main thread.
class MacPasteboard {
  public:
    virtual ~MacPasteboard() = default;
    virtual std::int64_t changeCount() = 0;
    // The plain text, or none when the pasteboard holds none.
    virtual std::optional<std::string> read() = 0;
    // Clears the pasteboard and puts the text on it. Main thread only.
    virtual void write(const std::string& text) = 0;
    // Runs `task` later on the main thread.
    virtual void onMainThread(std::function<void()> task) = 0;
};

// The sharing host's clipboard over the pasteboard. Writes land later on the
// main thread; until the newest has landed, reads return the text being
// written. Reads are served from a cache while the change count stays.
//
// Threads: any. The lock is never held across a pasteboard call. Owned by a
// shared_ptr: a pending write keeps the object alive until it lands.
class NSPasteboardClipboard : public Clipboard, public std::enable_shared_from_this<NSPasteboardClipboard> {
  public:
    explicit NSPasteboardClipboard(std::shared_ptr<MacPasteboard> pasteboard);

    void setClipboard(const std::string& text) override;
    std::optional<std::string> currentText() override;

  private:
    struct Pending {
        std::string text;
        std::uint64_t ticket;
    };
    struct LastRead {
        std::int64_t count;
        std::string text;
    };

    const std::shared_ptr<MacPasteboard> pasteboard;
    std::mutex lock;
    std::optional<Pending> pending;
    std::uint64_t tickets = 0;
    std::optional<LastRead> lastRead;
};

} // namespace RemoteFramebufferServer
