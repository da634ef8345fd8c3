#pragma once

#include "rfb/Uses.h"
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quenmire::rfb {

// One text of the computer's clipboard, made once when the clipboard
// changes and shared by every session that sends it: a large text is held
// once and converted for viewers once, however many viewers watch.
//
// Immutable once made, apart from what is worked out on use: the conversion,
// kept for as long as a session holds it (a text the viewers have all left
// costs only itself), and whether the refusal of a text too long to send was
// told.
//
// Threads: any thread may call every member.
class ClipboardContent {
  public:
    // The text as viewers get it.
    struct ForViewers {
        // With line feeds only (ClipboardText::toRFB): what the viewer holds
        // once it is sent, as this side counts it.
        std::string converted;
        // The ServerCutText's bytes; empty when there is nothing to send.
        std::vector<std::uint8_t> latin1;
        // The bytes read back as text, as a viewer that echoes them sends
        // them back.
        std::string echo;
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

    // True for the first caller only: so that a text too long to send is
    // told of once, not once per session.
    bool firstRefusal() const { return !refusalTold_.exchange(true); }

  private:
    const std::string text_;
    mutable std::mutex converting_;
    mutable std::weak_ptr<const ForViewers> forViewers_;
    mutable std::atomic<bool> refusalTold_{false};
};

} // namespace quenmire::rfb
