#pragma once

#include "linux/X11Clipboard.h"
#include "mac-host/NSPasteboardClipboard.h"
#include "support/SerialQueue.h"

#include <memory>
#include <mutex>

namespace RemoteFramebufferServer {

// The X display's CLIPBOARD selection (X11Clipboard) as the sharing host's
// pasteboard. The change count moves whenever the selection's text is seen
// to differ from the last text seen; writes run on a queue of their own,
// which stands for the main thread.
//
// Threads: any.
class X11Pasteboard final : public MacPasteboard {
  public:
    explicit X11Pasteboard(std::shared_ptr<X11Clipboard> clipboard);

    std::int64_t changeCount() override;
    std::optional<std::string> read() override;
    void write(const std::string& text) override;
    void onMainThread(std::function<void()> task) override;

  private:
    const std::shared_ptr<X11Clipboard> clipboard_;
    std::mutex lock_;
    std::optional<std::string> seen_;
    std::int64_t count_ = 0;
    Support::SerialQueue mainThread_{"pasteboard"};
};

} // namespace RemoteFramebufferServer
