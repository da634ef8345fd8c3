#include "editions/macos/CaptureDiagnostics.h"

#include <array>
#include <cstdio>

namespace quenmire::macos {

namespace {

constexpr uint64_t offsetBasis = 0xcbf29ce484222325ULL;
constexpr uint64_t prime = 0x100000001b3ULL;

std::string formatted(const char* format, double value) {
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), format, value);
    return text.data();
}

std::string unknown(int number) {
    return "unknown (" + std::to_string(number) + ")";
}

} // namespace

double FrameDigest::nonZeroFraction() const {
    return sampled > 0 ? static_cast<double>(nonZero) / sampled : 0;
}

double FrameDigest::mean() const {
    return sampled > 0 ? static_cast<double>(total) / sampled : 0;
}

bool FrameDigest::looksBlack() const {
    return sampled <= 0 || mean() < 1 || static_cast<int64_t>(nonZero) * 100 < sampled;
}

std::string FrameDigest::shade() const {
    const double percent = nonZeroFraction() * 100;
    return std::string(looksBlack() ? "black" : "not black") + " (" +
           formatted(percent < 10 ? "%.2f" : "%.0f", percent) + "% of the samples not zero, mean " +
           formatted("%.1f", mean()) + ")";
}

FrameDigest frameDigest(std::span<const uint8_t> bytes, int every, bool countingAlpha) {
    const size_t step = every < 1 ? 1 : static_cast<size_t>(every);
    FrameDigest result{offsetBasis, 0, 0, 0};
    for (size_t index = 0; index < bytes.size(); index += step) {
        const uint8_t byte = bytes[index];
        result.digest = (result.digest ^ byte) * prime;
        if (index % 4 == 3 && !countingAlpha) continue;
        ++result.sampled;
        if (byte != 0) ++result.nonZero;
        result.total += byte;
    }
    return result;
}

std::pair<uint64_t, int> fnv1a64(std::span<const uint8_t> bytes, int every, bool countingAlpha) {
    const FrameDigest digest = frameDigest(bytes, every, countingAlpha);
    return {digest.digest, digest.nonZero};
}

std::optional<CaptureStopSignal> CaptureStopSignal::between(const CaptureStats& earlier,
                                                            const CaptureStats& later) {
    if (!earlier.stopCode && later.stopCode) return CaptureStopSignal{Delegate{*later.stopCode}};
    const int stopped = later.count(5) - earlier.count(5);
    if (stopped > 0) return CaptureStopSignal{StoppedStatus{stopped}};
    return std::nullopt;
}

std::string CaptureStopSignal::description() const {
    if (const auto* delegate = std::get_if<Delegate>(&signal)) {
        return "stream(_:didStopWithError:) " + std::to_string(delegate->code) + " " +
               scStreamErrorName(delegate->code);
    }
    return "SCFrameStatusStopped (+" + std::to_string(std::get<StoppedStatus>(signal).count) +
           "), with no stream(_:didStopWithError:)";
}

std::string scFrameStatusName(int status) {
    static constexpr std::array<const char*, 6> names{"complete",  "idle",    "blank",
                                                      "suspended", "started", "stopped"};
    if (status < 0 || status >= static_cast<int>(names.size())) return unknown(status);
    return names[static_cast<size_t>(status)];
}

std::string scStreamErrorName(int code) {
    static constexpr std::array<const char*, 24> names{"userDeclined",
                                                       "failedToStart",
                                                       "missingEntitlements",
                                                       "failedApplicationConnectionInvalid",
                                                       "failedApplicationConnectionInterrupted",
                                                       "failedNoMatchingApplicationContext",
                                                       "attemptToStartStreamState",
                                                       "attemptToStopStreamState",
                                                       "attemptToUpdateFilterState",
                                                       "attemptToConfigState",
                                                       "internalError",
                                                       "invalidParameter",
                                                       "noWindowList",
                                                       "noDisplayList",
                                                       "noCaptureSource",
                                                       "removingStream",
                                                       "userStopped",
                                                       "failedToStartAudioCapture",
                                                       "failedToStopAudioCapture",
                                                       "failedToStartMicrophoneCapture",
                                                       "systemStoppedStream",
                                                       "insufficientStorage",
                                                       "notSupported",
                                                       "missingBackgroundMode"};
    // Codes run down from -3801; the range is checked before the index is
    // worked out, which then cannot overflow.
    constexpr int first = -3801;
    if (code > first || code <= first - static_cast<int>(names.size())) return unknown(code);
    return names[static_cast<size_t>(first - code)];
}

} // namespace quenmire::macos
