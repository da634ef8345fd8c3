#pragma once

#include "rfb/ClipboardContent.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quenmire::x11 {

// The clipboard text as viewers see it, between the sessions that set and
// read it and the thread that owns and reads the X selection.
//
// A text set by a viewer is the current text at once and waits to be taken
// by the thread (`takeWrite`), the same object throughout. A read of another
// client's text counts only when no viewer set a text after the read began,
// so a slow read never brings back the text that a viewer just replaced.
//
// Not locked: its owner guards it.
class ClipboardState {
  public:
    void set(std::shared_ptr<const rfb::ClipboardContent> content);
    // Made once per change and shared with every session; null: no text.
    std::shared_ptr<const rfb::ClipboardContent> content() const { return content_; }

    // The text set since the last call, null when there is none.
    std::shared_ptr<const rfb::ClipboardContent> takeWrite();

    // A mark to hand back with the result of a read that begins now.
    std::uint64_t readBegins() const { return writes_; }
    // The text another client holds (none: no text), read since `mark`;
    // dropped when a viewer set a text since, taken or not.
    void readEnded(std::uint64_t mark, std::optional<std::string> text);

  private:
    std::shared_ptr<const rfb::ClipboardContent> content_;
    std::shared_ptr<const rfb::ClipboardContent> write_;
    std::uint64_t writes_ = 0;
};

} // namespace quenmire::x11
