#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace RemoteFramebufferServer {

// The screen capture service as the capture source uses it: the displays on
// offer, and a stream of one display's frames delivered to an output. Its
// failures are exceptions, passed on as they are.

// The four-character code of 32-bit pixels in B, G, R, A byte order.
inline constexpr std::uint32_t pixelFormatBGRA = 0x42475241U;

struct SCDisplay {
    std::uint32_t displayID = 0;
    int width = 0;
    int height = 0;

    bool operator==(const SCDisplay&) const = default;
};

struct SCStreamConfiguration {
    int width = 0;
    int height = 0;
    std::uint32_t pixelFormat = 0;
    bool showsCursor = false;
    int queueDepth = 0;
    // The shortest time between two frames: value / timescale seconds.
    std::int64_t minimumFrameIntervalValue = 0;
    std::int32_t minimumFrameIntervalTimescale = 0;

    bool operator==(const SCStreamConfiguration&) const = default;
};

// One delivered image, valid for the length of the delivery. `base` holds
// every byte the buffer has (empty: no base address); rows are
// `bytesPerRow` apart, which may exceed width × 4.
struct SCPixelBuffer {
    int width = 0;
    int height = 0;
    std::size_t bytesPerRow = 0;
    std::uint32_t pixelFormat = 0;
    std::span<const std::uint8_t> base;
};

enum class SCStreamOutputType { screen, audio };

// One sample: its frame status (complete 0, idle 1, blank 2, suspended 3,
// started 4, stopped 5; none when it carries none) and its image, if any.
struct SCSample {
    SCStreamOutputType type = SCStreamOutputType::screen;
    std::optional<int> status;
    std::optional<SCPixelBuffer> image;
};

// Why a stream stopped by itself.
struct SCStreamError {
    std::string domain;
    int code = 0;
    std::string localizedDescription;

    bool operator==(const SCStreamError&) const = default;
};

// Receives a stream's samples, in order, on the stream's delivery thread,
// and the news of a stream that stopped by itself.
class SCStreamOutput {
  public:
    virtual ~SCStreamOutput() = default;
    virtual void didOutputSample(const SCSample& sample) = 0;
    virtual void didStopWithError(const SCStreamError& error) = 0;
};

class SCStream {
  public:
    virtual ~SCStream() = default;
    // Throws when the capture cannot begin.
    virtual void startCapture() = 0;
    // Ends the deliveries; after it returns no sample arrives. Errors are
    // the caller's to drop.
    virtual void stopCapture() = 0;
};

class ScreenCaptureKit {
  public:
    virtual ~ScreenCaptureKit() = default;
    // Throws when capture is not allowed or the displays cannot be listed.
    virtual std::vector<SCDisplay> shareableDisplays() = 0;
    virtual std::uint32_t mainDisplayID() = 0;
    // A stream of `display` under `configuration`, delivering to `output`
    // (held weakly); throws when the output cannot be added.
    virtual std::shared_ptr<SCStream> makeStream(const SCDisplay& display, const SCStreamConfiguration& configuration,
                                                 std::weak_ptr<SCStreamOutput> output) = 0;
};

} // namespace RemoteFramebufferServer
