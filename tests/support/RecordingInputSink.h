#pragma once

#include "rfb/InputSink.h"

#include <cstdint>
#include <mutex>
#include <ostream>
#include <vector>

namespace TestSupport {

// One call a session made on an input sink.
struct InputEvent {
    enum class Kind { key, pointer, releaseAll };
    Kind kind = Kind::key;
    std::uint32_t keysym = 0;
    bool down = false;
    int x = 0;
    int y = 0;
    std::uint8_t buttons = 0;

    static InputEvent key(std::uint32_t keysym, bool down) { return {Kind::key, keysym, down, 0, 0, 0}; }
    static InputEvent pointer(int x, int y, std::uint8_t buttons) {
        return {Kind::pointer, 0, false, x, y, buttons};
    }
    static InputEvent releaseAll() { return {Kind::releaseAll, 0, false, 0, 0, 0}; }

    bool operator==(const InputEvent&) const = default;
};

void PrintTo(const InputEvent& event, std::ostream* out);

// An input sink that records every call in order. By default every viewer
// shares it; with `perViewer`, `forViewer()` hands out a new recording sink
// each time, kept in `viewers()`.
//
// Every member may be called from any thread.
class RecordingInputSink final : public quenmire::rfb::InputSink {
  public:
    explicit RecordingInputSink(bool perViewer = false) : perViewer_(perViewer) {}

    void key(std::uint32_t keysym, bool down) override;
    void pointer(int x, int y, std::uint8_t buttons) override;
    void releaseAll() override;
    std::shared_ptr<quenmire::rfb::InputSink> forViewer() override;

    std::vector<InputEvent> events() const;
    std::vector<std::shared_ptr<RecordingInputSink>> viewers() const;

  private:
    void record(InputEvent event);

    const bool perViewer_;
    mutable std::mutex mutex_;
    std::vector<InputEvent> events_;
    std::vector<std::shared_ptr<RecordingInputSink>> viewers_;
};

} // namespace TestSupport
