#pragma once

#include "rfb/Rect.h"
#include "x11/X11PixelLayout.h"

#include <cstddef>
#include <cstdint>

struct _XDisplay;

namespace quenmire::x11 {

// Reads rectangles of an X screen's root window into a frame's pixels:
// through a shared memory segment (MIT-SHM) where the server takes one, with
// plain XGetImage where it does not (a remote display, or a server without
// the extension), converting through the screen's X11PixelLayout.
//
// Threads: every call must be made under the lock of the connection whose
// display it is given (see X11Connection::use).
class X11ScreenReader {
  public:
    // For the default screen of `display`; shared memory only when
    // `sharedMemory` is set. Throws X11Error for a screen whose pixels
    // cannot be read (see X11PixelLayout).
    X11ScreenReader(_XDisplay* display, bool sharedMemory);
    ~X11ScreenReader();
    X11ScreenReader(const X11ScreenReader&) = delete;
    X11ScreenReader& operator=(const X11ScreenReader&) = delete;

    bool usesSharedMemory() const { return segment_ >= 0; }

    // Reads `area` of the root window into `frame`, whose rows of four-byte
    // pixels start `frameStride` bytes apart, at the area's own position.
    // False when the server refused (the area is not on the screen any more).
    bool read(_XDisplay* display, const rfb::Rect& area, std::uint8_t* frame, std::size_t frameStride);

    // Lets go of the shared memory; `display` is null when the connection
    // is gone, and then only this process's side is released.
    void release(_XDisplay* display);

  private:
    bool attach(_XDisplay* display, std::size_t bytes);
    bool readShared(_XDisplay* display, const rfb::Rect& area, std::uint8_t* frame, std::size_t frameStride);
    bool readPlain(_XDisplay* display, const rfb::Rect& area, std::uint8_t* frame, std::size_t frameStride);

    X11PixelLayout layout_;
    int depth_ = 0;
    void* visual_ = nullptr;
    unsigned long root_ = 0;

    // The shared segment: its id (-1 for none), address, size and the
    // server's handle for it.
    int segment_ = -1;
    std::uint8_t* address_ = nullptr;
    std::size_t segmentBytes_ = 0;
    unsigned long serverSegment_ = 0;
};

} // namespace quenmire::x11
