/*
 * Stands in for the system's event posting in the input tests. Each post call appends one line to
 * events, which a test compares as text, either directly or through take(). The trust flag and the
 * pointer position are plain fields that a test sets to choose what the injector is told.
 */
#pragma once

#include "mac-host/MacEventPoster.h"

#include <sstream>
#include <string>
#include <vector>

namespace TestSupport {

// Records every event an injector posts as one readable line:
// "key 0 down flags 20000 text 'A'", "mouse 5 at 3,4 button 0 flags 0",
// "scroll 1 3 0".
class RecordingPoster : public RemoteFramebufferServer::MacEventPoster {
  public:
    std::vector<std::string> events;
    bool isTrusted = true;
    std::optional<RemoteFramebufferServer::MacPointerAndDisplay> where;

    void postKey(std::uint16_t code, bool down, std::uint64_t flags, const std::optional<std::u16string>& text) override {
        std::ostringstream line;
        // The code is written before std::hex, which stays in force for the rest of the stream, so
        // codes are decimal and flags hexadecimal.
        line << "key " << code << (down ? " down" : " up") << " flags " << std::hex << flags;
        if (text) {
            line << " text '";
            for (char16_t unit : *text) {
                if (unit < 0x80)
                    line << static_cast<char>(unit);
                else
                    line << "\\u" << std::hex << static_cast<unsigned>(unit);
            }
            line << "'";
        }
        events.push_back(line.str());
    }
    void postMouse(int type, double x, double y, int button, std::uint64_t flags) override {
        std::ostringstream line;
        line << "mouse " << type << " at " << x << "," << y << " button " << button << " flags " << std::hex << flags;
        events.push_back(line.str());
    }
    void postScroll(int wheelCount, int wheel1, int wheel2) override {
        events.push_back("scroll " + std::to_string(wheelCount) + " " + std::to_string(wheel1) + " " +
                         std::to_string(wheel2));
    }
    bool trusted() override { return isTrusted; }
    std::optional<RemoteFramebufferServer::MacPointerAndDisplay> pointerAndDisplay() override { return where; }

    // Leaves events empty, so the next call returns only newer lines.
    std::vector<std::string> take() { return std::exchange(events, {}); }
};

} // namespace TestSupport
