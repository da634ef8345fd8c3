/*
 * Turns each call on the sink into an event and appends it to a list under a mutex, for a test to
 * read back later. Viewers either share one list or get a sink with a list of their own. Readers
 * receive copies, so recording can go on while a test inspects them.
 */
#include "RecordingInputSink.h"

namespace TestSupport {

// GoogleTest calls this to show events in failure messages. Hex mode sticks to a stream, so it is
// reset after the keysym, and buttons becomes an int because a uint8_t would print as a character.
void PrintTo(const InputEvent& event, std::ostream* out) {
    switch (event.kind) {
    case InputEvent::Kind::key:
        *out << "key(0x" << std::hex << event.keysym << std::dec << (event.down ? ", down)" : ", up)");
        return;
    case InputEvent::Kind::pointer:
        *out << "pointer(" << event.x << ", " << event.y << ", " << int(event.buttons) << ")";
        return;
    case InputEvent::Kind::releaseAll:
        *out << "releaseAll";
        return;
    }
}

void RecordingInputSink::key(std::uint32_t keysym, bool down) {
    record(InputEvent::key(keysym, down));
}

void RecordingInputSink::pointer(int x, int y, std::uint8_t buttons) {
    record(InputEvent::pointer(x, y, buttons));
}

void RecordingInputSink::releaseAll() {
    record(InputEvent::releaseAll());
}

std::shared_ptr<quenmire::rfb::InputSink> RecordingInputSink::forViewer() {
    // The sink must already be owned by a shared_ptr, or shared_from_this throws.
    if (!perViewer_) return shared_from_this();
    // Made with perViewer off, so the new sink's own forViewer returns itself.
    auto viewer = std::make_shared<RecordingInputSink>();
    std::lock_guard lock(mutex_);
    viewers_.push_back(viewer);
    return viewer;
}

std::vector<InputEvent> RecordingInputSink::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<std::shared_ptr<RecordingInputSink>> RecordingInputSink::viewers() const {
    std::lock_guard lock(mutex_);
    return viewers_;
}

void RecordingInputSink::record(InputEvent event) {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
}

} // namespace TestSupport
