/*
 * Takes images from a capture stream on its delivery thread and gives sessions RGBA frames on
 * demand. `start()` picks a display and opens the stream; each sample is then counted, checked,
 * packed and stored as the latest image, and the frame generation is advanced to wake those who
 * wait. `snapshot()` converts the stored image only when its number differs from the last one
 * converted, so the costly work follows demand and not the delivery rate. The count of copied
 * frames links the two sides: it is raised with each stored image and serves as the key of the
 * converted one.
 */
#include "mac-host/ScreenCaptureSource.h"

#include "rfb/FrameGeneration.h"
#include "rfb/RFBError.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace RemoteFramebufferServer {

namespace {

// The stream's error as the owner's stop handler takes it.
class CaptureStopped : public std::runtime_error {
  public:
    // Joins the parts into one line: domain "Stream", code -3 and description "ended" give "Stream
    // -3: ended".
    explicit CaptureStopped(const SCStreamError& error)
        : std::runtime_error(error.domain + " " + std::to_string(error.code) + ": " + error.localizedDescription) {}
};

std::string fourCharacterCode(std::uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((code >> shift) & 0xff);
        text += c >= 0x20 && c < 0x7f ? c : '?';
    }
    return text;
}

} // namespace

std::optional<std::string> bgraRefusal(const SCPixelBuffer& image) {
    if (image.pixelFormat != pixelFormatBGRA)
        return "image refused: pixel format '" + fourCharacterCode(image.pixelFormat) + "' is not 32-bit BGRA";
    // Must precede the size arithmetic: a negative width or height would turn into a huge number
    // when cast to `std::size_t`.
    if (image.width <= 0 || image.height <= 0)
        return "image refused: " + std::to_string(image.width) + " × " + std::to_string(image.height) +
               " pixels is no picture";
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 4;
    if (image.bytesPerRow < rowBytes)
        return "image refused: " + std::to_string(image.bytesPerRow) + " bytes per row cannot hold " +
               std::to_string(image.width) + " pixels of 4 bytes";
    // The last row needs only its pixels, not its padding. With 3 × 2 pixels and 16 bytes per row,
    // 16 × 1 + 12 = 28 bytes are enough, not 32.
    const std::size_t needed = image.bytesPerRow * static_cast<std::size_t>(image.height - 1) + rowBytes;
    if (image.base.size() < needed)
        return "image refused: " + std::to_string(image.base.size()) + " bytes cannot hold " +
               std::to_string(image.height) + " rows of " + std::to_string(image.bytesPerRow) + " bytes";
    return std::nullopt;
}

std::shared_ptr<ScreenCaptureSource> ScreenCaptureSource::make(std::string name, bool showsCursor,
                                                               std::shared_ptr<ScreenCaptureKit> kit,
                                                               Support::Clock uptime) {
    return std::shared_ptr<ScreenCaptureSource>(
        new ScreenCaptureSource(std::move(name), showsCursor, std::move(kit), std::move(uptime)));
}

ScreenCaptureSource::ScreenCaptureSource(std::string name, bool showsCursor, std::shared_ptr<ScreenCaptureKit> kit,
                                         Support::Clock uptime)
    : name_(std::move(name)), showsCursor_(showsCursor), kit_(std::move(kit)), uptime_(std::move(uptime)),
      changes_(std::make_shared<FrameGeneration>()) {}

void ScreenCaptureSource::start() {
    const std::vector<SCDisplay> displays = kit_->shareableDisplays();
    const std::uint32_t mainID = kit_->mainDisplayID();
    const auto main = std::find_if(displays.begin(), displays.end(),
                                   [mainID](const SCDisplay& display) { return display.displayID == mainID; });
    // The main display wins when it is on offer, otherwise the first one listed; an empty list
    // leaves none.
    std::optional<SCDisplay> chosen;
    if (main != displays.end()) chosen = *main;
    else if (!displays.empty()) chosen = displays.front();
    {
        // The report is stored before the throw below, so a start that finds no display still
        // leaves a record of it.
        std::lock_guard guard(lock_);
        report_ = CaptureStartReport{static_cast<int>(displays.size()), main != displays.end(),
                                     chosen ? std::optional(chosen->displayID) : std::nullopt};
    }
    if (!chosen) throw RFBError::malformed("no display to capture");
    // Set before the stream exists, so a snapshot taken ahead of the first image already has the
    // display's size.
    width_ = chosen->width;
    height_ = chosen->height;

    SCStreamConfiguration configuration;
    configuration.width = chosen->width;
    configuration.height = chosen->height;
    configuration.pixelFormat = pixelFormatBGRA;
    configuration.showsCursor = showsCursor_;
    configuration.queueDepth = 3;
    configuration.minimumFrameIntervalValue = 1;
    configuration.minimumFrameIntervalTimescale = 15;
    // The weak reference works only if a `shared_ptr` owns this object, which `make()` ensures;
    // otherwise it would be empty and no sample could reach it.
    std::shared_ptr<SCStream> stream = kit_->makeStream(*chosen, configuration, weak_from_this());
    // Called without `lock_`, which a sample delivered during the call would need. If it throws,
    // `stream_` is left as it was and the new stream is dropped.
    stream->startCapture();
    std::lock_guard guard(lock_);
    stream_ = std::move(stream);
}

void ScreenCaptureSource::stop() {
    std::shared_ptr<SCStream> stream;
    {
        std::lock_guard guard(lock_);
        // Taking the stream out under the lock means that of two concurrent stops only one ends
        // it; the other finds null and returns. The stop itself runs unlocked, as a delivery still
        // under way needs `lock_` to finish.
        stream = std::exchange(stream_, nullptr);
    }
    if (!stream) return;
    try {
        stream->stopCapture();
    } catch (...) {
        // A failed stop leaves nothing to do: the stream is dropped anyway.
    }
}

CaptureSource::StoppedAction ScreenCaptureSource::onStopped() const {
    std::lock_guard guard(lock_);
    return stopHandler_;
}

void ScreenCaptureSource::setOnStopped(StoppedAction action) {
    std::lock_guard guard(lock_);
    stopHandler_ = std::move(action);
}

CaptureStats ScreenCaptureSource::stats() const {
    std::lock_guard guard(lock_);
    return statistics_;
}

std::optional<CaptureStartReport> ScreenCaptureSource::startReport() const {
    std::lock_guard guard(lock_);
    return report_;
}

std::optional<FrameDigest> ScreenCaptureSource::sampledDigest() const {
    std::lock_guard guard(lock_);
    if (!latestBGRA_) return std::nullopt;
    return frameDigest(*latestBGRA_, 617, false);
}

int ScreenCaptureSource::conversionCount() const {
    // `snapshot()` holds this lock while it converts, so the call waits for a running conversion.
    std::lock_guard guard(conversionLock_);
    return conversionCount_;
}

void ScreenCaptureSource::didOutputSample(const SCSample& sample) {
    if (sample.type != SCStreamOutputType::screen) return;
    const std::optional<int> status = sample.status;
    const double now = uptime_();
    // An image without a base address has nothing to read, so nothing to refuse.
    const bool readable = sample.image && !sample.image->base.empty();
    const std::optional<std::string> refusal = readable ? bgraRefusal(*sample.image) : std::nullopt;
    {
        std::lock_guard guard(lock_);
        // The status is used as the array index, so one that is absent, negative or too large is
        // counted apart. This happens for each screen sample, with or without an image.
        if (!status || *status < 0 || *status >= static_cast<int>(statistics_.byStatus.size()))
            ++statistics_.unknownStatus;
        else
            ++statistics_.byStatus[static_cast<std::size_t>(*status)];
        statistics_.lastStatus = status;
        statistics_.lastStatusUptime = now;
        if (refusal) {
            ++statistics_.framesRefused;
            statistics_.lastRefusal = refusal;
        }
    }
    if (!readable || refusal) return;

    // Pack the rows outside the lock, dropping each row's padding.
    const SCPixelBuffer& image = *sample.image;
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 4;
    // With 3 pixels in a 16-byte row, row 1 is copied from offset 16 to offset 12. The copy is
    // needed because the delivered bytes are valid only during this call.
    std::vector<std::uint8_t> packed(rowBytes * static_cast<std::size_t>(image.height));
    for (std::size_t row = 0; row < static_cast<std::size_t>(image.height); ++row)
        std::memcpy(packed.data() + row * rowBytes, image.base.data() + row * image.bytesPerRow, rowBytes);
    {
        // Image, size and frame count change under one lock, so `snapshot()` can't pair a new
        // image with an old size or number.
        std::lock_guard guard(lock_);
        latestBGRA_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(packed));
        frameWidth_ = image.width;
        frameHeight_ = image.height;
        ++statistics_.framesCopied;
        statistics_.lastFrameUptime = now;
        statistics_.width = image.width;
        statistics_.height = image.height;
    }
    // An idle frame is kept but wakes nobody: the screen did not change.
    if (status != 1) changes_->advance();
}

void ScreenCaptureSource::didStopWithError(const SCStreamError& error) {
    StoppedAction handler;
    {
        std::lock_guard guard(lock_);
        statistics_.stopDomain = error.domain;
        statistics_.stopCode = error.code;
        statistics_.stopDescription = error.localizedDescription;
        // Copied so that it can be called after the lock is released; the handler may then call
        // back into this object, for instance `stop()`, without deadlock.
        handler = stopHandler_;
    }
    if (handler) handler(std::make_exception_ptr(CaptureStopped(error)));
}

FrameBuffer ScreenCaptureSource::snapshot() {
    // Held to the end, so sessions asking at the same time wait for the first conversion and then
    // take its result.
    std::lock_guard conversion(conversionLock_);
    std::shared_ptr<const std::vector<std::uint8_t>> bgra;
    int frameWidth = 0;
    int frameHeight = 0;
    int frameNumber = 0;
    {
        std::lock_guard guard(lock_);
        frameNumber = statistics_.framesCopied;
        if (converted_ && converted_->first == frameNumber) return converted_->second;
        bgra = latestBGRA_;
        frameWidth = frameWidth_;
        frameHeight = frameHeight_;
    }
    // Before the first image the answer is a placeholder of the display's size, at least 1 × 1. It
    // is neither cached nor counted, so the first real image is converted as usual.
    if (!bgra) {
        const int w = std::max(width(), 1);
        const int h = std::max(height(), 1);
        return FrameBuffer(w, h, FrameBuffer::Bytes(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4));
    }
    // `bgra` shares ownership of the image, so it stays valid without `lock_` even when a delivery
    // replaces the latest one.
    const std::vector<std::uint8_t>& source = *bgra;
    FrameBuffer::Bytes rgba(source.size());
    // Swaps blue and red and makes the pixel opaque: B 10, G 20, R 30 becomes 30, 20, 10, 255.
    for (std::size_t i = 0; i + 3 < source.size(); i += 4) {
        rgba[i] = source[i + 2];
        rgba[i + 1] = source[i + 1];
        rgba[i + 2] = source[i];
        rgba[i + 3] = 255;
    }
    FrameBuffer frame(frameWidth, frameHeight, std::move(rgba));
    // Stored under the number read with the image. If frame 8 arrives while 7 is converted, the
    // next call sees 8, finds no match and converts again.
    converted_ = std::make_pair(frameNumber, frame);
    ++conversionCount_;
    return frame;
}

} // namespace RemoteFramebufferServer
