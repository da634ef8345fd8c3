#pragma once

#include "CountingFrameSource.h"
#include "MemoryClipboard.h"
#include "RecordingInputSink.h"
#include "TestFrames.h"
#include "desktop/SharedDesktopOpener.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace TestSupport {

// A computer whose X11 desktop (":5", the user's) the test makes come and
// go, behind the platform seam of the shared-desktop opener: it counts the
// looks and the captures opened and closed, and keeps the last capture's
// report of its end. Used on one thread at a time.
struct FakeDesktopPlatform {
    using Finding = quenmire::desktop::LinuxDesktopSession::Finding;
    using Opener = quenmire::desktop::SharedDesktopOpener;
    using Sharer = quenmire::desktop::LinuxDesktopSharer;

    static inline const Finding noDisplay{Finding::NoDisplay{"DISPLAY is not set"}};
    static inline const Finding display5{
        Finding::X11{":5", "DISPLAY", std::nullopt, std::nullopt, std::nullopt}};

    Finding finding = noDisplay;
    // When set, looking for the desktop session fails with it.
    std::optional<std::string> findFailure;
    int finds = 0;
    int opened = 0;
    int closed = 0;
    Opener::Lost lost;
    // How many of the next captures end while the display is being opened,
    // before the hand-over.
    int capturesThatEndWhileOpened = 0;
    std::shared_ptr<RecordingInputSink> input = std::make_shared<RecordingInputSink>();
    std::shared_ptr<MemoryClipboard> clipboard = std::make_shared<MemoryClipboard>();

    Opener::Platform platform() {
        Opener::Platform platform;
        platform.me = 1000;
        platform.find = [this] {
            ++finds;
            if (findFailure) throw std::runtime_error(*findFailure);
            return finding;
        };
        platform.probe = [](const std::string&, const std::optional<std::string>&,
                            const Sharer::Hooks::Accept& accept) {
            accept(1000);
            return quenmire::desktop::X11ProbeOutcome{quenmire::desktop::X11ProbeOutcome::Answered{1000}};
        };
        platform.openCapture = [this](const std::string&, const std::optional<std::string>&,
                                      Opener::Lost onLost) {
            ++opened;
            lost = std::move(onLost);
            if (capturesThatEndWhileOpened > 0) {
                --capturesThatEndWhileOpened;
                lost("the X server went away while it was opened");
            }
            Sharer::Capture capture;
            capture.source = std::make_shared<CountingFrameSource>(patternFrame(8, 4));
            capture.width = 8;
            capture.height = 4;
            capture.owner = 1000;
            capture.close = [this] { ++closed; };
            return std::optional(capture);
        };
        platform.openInput = [this](const std::string&, const std::optional<std::string>&) {
            return std::optional(Sharer::Input{input, 1000, {}, {}});
        };
        platform.openClipboard = [this](const std::string&, const std::optional<std::string>&) {
            return std::optional(Sharer::SharedClipboard{clipboard, 1000, {}, {}});
        };
        return platform;
    }
};

} // namespace TestSupport
