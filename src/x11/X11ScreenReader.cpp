#include "x11/X11ScreenReader.h"

#include "x11/X11ErrorTrap.h"

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace quenmire::x11 {

using rfb::Rect;

namespace {

X11PixelLayout layoutOf(Display* display) {
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    const int depth = DefaultDepth(display, screen);
    int bitsPerPixel = 0;
    int count = 0;
    if (XPixmapFormatValues* formats = XListPixmapFormats(display, &count)) {
        for (int index = 0; index < count; ++index)
            if (formats[index].depth == depth) bitsPerPixel = formats[index].bits_per_pixel;
        XFree(formats);
    }
    return X11PixelLayout::make(visual->c_class, bitsPerPixel, ImageByteOrder(display) == MSBFirst,
                                static_cast<std::uint32_t>(visual->red_mask),
                                static_cast<std::uint32_t>(visual->green_mask),
                                static_cast<std::uint32_t>(visual->blue_mask));
}

// The segment for a whole screen: big enough for any rectangle of it.
std::size_t screenBytes(Display* display, int bytesPerPixel) {
    const int screen = DefaultScreen(display);
    return static_cast<std::size_t>(DisplayWidth(display, screen)) *
           static_cast<std::size_t>(DisplayHeight(display, screen)) * static_cast<std::size_t>(bytesPerPixel);
}

} // namespace

X11ScreenReader::X11ScreenReader(Display* display, bool sharedMemory) : layout_(layoutOf(display)) {
    const int screen = DefaultScreen(display);
    depth_ = DefaultDepth(display, screen);
    visual_ = DefaultVisual(display, screen);
    root_ = RootWindow(display, screen);
    if (sharedMemory && XShmQueryExtension(display))
        attach(display, screenBytes(display, layout_.bytesPerPixel()));
}

X11ScreenReader::~X11ScreenReader() {
    release(nullptr);
}

bool X11ScreenReader::attach(Display* display, std::size_t bytes) {
    const int segment = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (segment < 0) return false;
    // Attached over fresh anonymous memory rather than wherever the kernel
    // likes: the memory is then new to the process's own bookkeeping too
    // (ThreadSanitizer follows mmap but not shmat, and would otherwise take
    // the segment for whatever last lay at its address, such as the stack of
    // a thread that has ended).
    void* place = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    void* address = place == MAP_FAILED ? reinterpret_cast<void*>(-1) : shmat(segment, place, SHM_REMAP);
    if (address == reinterpret_cast<void*>(-1)) {
        if (place != MAP_FAILED) munmap(place, bytes);
        shmctl(segment, IPC_RMID, nullptr);
        return false;
    }
    XShmSegmentInfo info{};
    info.shmid = segment;
    info.shmaddr = static_cast<char*>(address);
    info.readOnly = False;
    // A server on another host, or one that may not see this process's
    // memory, refuses the attach: the plain path serves then.
    X11ErrorTrap trap;
    const bool attached = XShmAttach(display, &info) && XSync(display, False) && !trap.error();
    // Marked for removal now, so that the segment goes with the last user
    // even when this process ends without letting go of it.
    shmctl(segment, IPC_RMID, nullptr);
    if (!attached) {
        shmdt(address);
        return false;
    }
    segment_ = segment;
    address_ = static_cast<std::uint8_t*>(address);
    segmentBytes_ = bytes;
    serverSegment_ = info.shmseg;
    return true;
}

void X11ScreenReader::release(Display* display) {
    if (segment_ < 0) return;
    if (display != nullptr) {
        XShmSegmentInfo info{};
        info.shmseg = serverSegment_;
        info.shmid = segment_;
        info.shmaddr = reinterpret_cast<char*>(address_);
        XShmDetach(display, &info);
        XSync(display, False);
    }
    shmdt(address_);
    segment_ = -1;
    address_ = nullptr;
    segmentBytes_ = 0;
}

bool X11ScreenReader::read(Display* display, const Rect& area, std::uint8_t* frame, std::size_t frameStride) {
    if (area.width <= 0 || area.height <= 0) return true;
    std::uint8_t* target =
        frame + static_cast<std::size_t>(area.y) * frameStride + static_cast<std::size_t>(area.x) * 4;
    if (usesSharedMemory()) {
        const std::size_t bytes = screenBytes(display, layout_.bytesPerPixel());
        // The screen grew: a segment of the new size.
        if (bytes > segmentBytes_) {
            release(display);
            attach(display, bytes);
        }
    }
    if (usesSharedMemory()) return readShared(display, area, target, frameStride);
    return readPlain(display, area, target, frameStride);
}

bool X11ScreenReader::readShared(Display* display, const Rect& area, std::uint8_t* target,
                                 std::size_t frameStride) {
    XShmSegmentInfo info{};
    info.shmseg = serverSegment_;
    info.shmid = segment_;
    info.shmaddr = reinterpret_cast<char*>(address_);
    info.readOnly = False;
    // An image header over the segment, the rectangle's size: the server
    // writes the rectangle's rows packed from the segment's start.
    XImage* image = XShmCreateImage(display, static_cast<Visual*>(visual_), static_cast<unsigned>(depth_),
                                    ZPixmap, info.shmaddr, &info, static_cast<unsigned>(area.width),
                                    static_cast<unsigned>(area.height));
    if (image == nullptr) return false;
    X11ErrorTrap trap;
    const bool got = XShmGetImage(display, root_, image, area.x, area.y, AllPlanes) && !trap.error();
    if (got) {
        layout_.convert(address_, static_cast<std::size_t>(image->bytes_per_line), area.width, area.height,
                        target, frameStride);
    }
    image->data = nullptr; // the segment's, not the image's to free
    XDestroyImage(image);
    return got;
}

bool X11ScreenReader::readPlain(Display* display, const Rect& area, std::uint8_t* target,
                                std::size_t frameStride) {
    X11ErrorTrap trap;
    XImage* image = XGetImage(display, root_, area.x, area.y, static_cast<unsigned>(area.width),
                              static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    layout_.convert(reinterpret_cast<const std::uint8_t*>(image->data),
                    static_cast<std::size_t>(image->bytes_per_line), area.width, area.height, target,
                    frameStride);
    XDestroyImage(image);
    return !trap.error();
}

} // namespace quenmire::x11
