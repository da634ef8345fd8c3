#pragma once

#include "rfb/Clipboard.h"
#include "rfb/FrameGeneration.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace TestSupport {

// A clipboard in memory. `copy` stands for the user copying text on the
// computer; `setClipboard` is what sessions call, and each text they set is
// kept in `viewerTexts()`. Both change the text at once.
//
// Every member may be called from any thread.
class MemoryClipboard final : public quenmire::rfb::Clipboard {
  public:
    MemoryClipboard() = default;
    explicit MemoryClipboard(std::string text) { copy(std::move(text)); }

    // A clipboard that tells of its changes through `changes()`, advanced by
    // every copy and every text set.
    static std::shared_ptr<MemoryClipboard> counting();
    std::shared_ptr<quenmire::rfb::FrameGeneration> changes() const override { return changes_; }

    using quenmire::rfb::Clipboard::setClipboard;
    // Keeps `content` itself, as a clipboard that holds large texts does.
    void setClipboard(std::shared_ptr<const quenmire::rfb::ClipboardContent> content) override;
    std::optional<std::string> currentText() override;
    // The same object until the text changes, as a clipboard shares it.
    std::shared_ptr<const quenmire::rfb::ClipboardContent> content() override;

    // The computer's user copies `text`, or clears the clipboard with none.
    void copy(std::optional<std::string> text);

    std::vector<std::string> viewerTexts() const;
    // Calls of currentText and content.
    int reads() const;

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<const quenmire::rfb::ClipboardContent> content_;
    std::vector<std::string> viewerTexts_;
    int reads_ = 0;
    std::shared_ptr<quenmire::rfb::FrameGeneration> changes_;
};

} // namespace TestSupport
