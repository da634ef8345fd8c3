#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quenmire::rfb {

// One text of the computer's clipboard, made once when the clipboard
// changes and shared by every session that sends it, and by the clipboard
// that holds it: a large text is held once and converted for viewers once,
// however many viewers watch.
//
// Immutable once made, apart from what is worked out on use: the conversion,
// kept for as long as a session holds it (a text the viewers have all left
// costs only itself), the length of the message that carries it, and
// whether the refusal of a text too long to send was told.
//
// Always made through std::make_shared: the conversion shares the text
// itself where it is already in RFB's form.
//
// Threads: any thread may call every member.
class ClipboardContent : public std::enable_shared_from_this<ClipboardContent> {
  public:
    // The text as viewers get it.
    struct ForViewers {
        // With line feeds only (ClipboardText::toRFB): what the viewer holds
        // once it is sent, as this side counts it. The content's own text
        // where that has line feeds only already.
        std::shared_ptr<const std::string> converted;
        // The ServerCutText's bytes; empty when there is nothing to send.
        // Read back as text (ClipboardText::latin1ReadsAs), they are what a
        // viewer that echoes the text sends back.
        std::vector<std::uint8_t> latin1;
    };

    explicit ClipboardContent(std::string text) : text_(std::move(text)) {}

    ClipboardContent(const ClipboardContent&) = delete;
    ClipboardContent& operator=(const ClipboardContent&) = delete;

    // The text in UTF-8, as the computer holds it.
    const std::string& text() const { return text_; }

    // Whether both hold the same text; cheap for the same object.
    bool sameText(const ClipboardContent& other) const { return this == &other || text_ == other.text_; }

    // Converted by the first caller; shared with every later one for as
    // long as any holds it.
    std::shared_ptr<const ForViewers> forViewers() const;

    // The length of the ServerCutText's bytes, what goes on the wire,
    // counted once without converting the text.
    std::size_t serverCutTextSize() const;

    // True for the first caller only: so that a text too long to send is
    // told of once, not once per session.
    bool firstRefusal() const { return !refusalTold_.exchange(true); }

  private:
    const std::string text_;
    mutable std::mutex converting_;
    mutable std::weak_ptr<const ForViewers> forViewers_;
    mutable std::optional<std::size_t> serverCutTextSize_;
    mutable std::atomic<bool> refusalTold_{false};
};

} // namespace quenmire::rfb
