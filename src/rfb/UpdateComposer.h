#pragma once

#include "rfb/ChangedAreas.h"
#include "rfb/CursorShape.h"
#include "rfb/DrawnPointer.h"
#include "rfb/Encodings.h"
#include "rfb/FrameBuffer.h"
#include "rfb/FrameGeneration.h"
#include "rfb/FramePairWork.h"
#include "rfb/FramebufferSource.h"
#include "rfb/FramebufferUpdate.h"
#include "rfb/OwnPointer.h"
#include "rfb/PixelFormat.h"
#include "rfb/PointerPlace.h"
#include "rfb/Rect.h"
#include "rfb/SharedUpdateWork.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace quenmire::rfb {

class Encoder;

// What one viewer is sent of its source's frames: it composes each
// FramebufferUpdate (which frame, the desktop size, the changed tiles and a
// scroll, the pointer shape, the rectangle limit, the encoding and this
// viewer's ZRLE stream) and remembers what the viewer was sent, so that the
// next update carries only what changed since. It writes nothing: the
// session writes what it composes, in order, and nothing else between.
//
// A viewer that did not name the cursor pseudo-encoding gets the pointer
// drawn into its picture, where the source says it is: the rectangles that
// meet the pointer are sent around it, and the pointer's own rectangle is
// drawn here, over the source's pixels; where it was drawn before counts
// as changed when it moves or changes shape. The rest of its pixels are
// those of every other viewer at the same frames, and shared with them.
// A viewer that names it draws the pointer itself where it last moved it;
// while something else has put the pointer elsewhere (OwnPointer says
// when), it gets the pointer drawn in too, or, when it also named the
// pointer position pseudo-encoding, the pointer's place instead.
//
// Threads: one thread, the one that answers update requests, uses it; the
// shared work of the frames is SharedUpdateWork's to guard.
class UpdateComposer {
  public:
    struct Setup {
        // Frames, desktop size and pointer shape; required.
        std::shared_ptr<FramebufferSource> source;
        // Where the viewers of one source share the work of each frame;
        // none: this viewer's work is its own.
        std::shared_ptr<SharedUpdateWork> updateWork;
        // Whether rectangles may go out as ZRLE to a viewer that lists it.
        bool sendsZRLE = false;
        // Most rectangles in one update; past it the whole picture goes
        // instead (in bands where ZRLE is used), after the pointer shape.
        int rectangleLimit = FramebufferUpdate::largestRectangleCount;
        // Where the viewer's own pointer events put the pointer; none: it
        // sends none, and wherever the pointer is, something else put it.
        std::shared_ptr<const OwnPointer> ownPointer = nullptr;
    };

    // One composed message, to be written as it stands: `message`, then
    // `pixels` when other viewers share them (none: all is in `message`).
    // `message` is the composer's memory, valid until the next compose().
    struct Update {
        std::span<const std::uint8_t> message;
        std::shared_ptr<const FramePairWork::Bytes> pixels;
    };

    // Reads the source's change counter once. Throws std::invalid_argument
    // without a source.
    explicit UpdateComposer(Setup setup);
    ~UpdateComposer();

    UpdateComposer(const UpdateComposer&) = delete;
    UpdateComposer& operator=(const UpdateComposer&) = delete;

    // The viewer's choices: later rectangles use them; frames already sent
    // stay as they are. New encodings send the pointer shape again, since
    // the viewer may have dropped it, and choose the encoder of its pixels
    // again.
    void setFormat(const PixelFormat& format) { format_ = format; }
    // A viewer that does not name the cursor pseudo-encoding (as before its
    // first list) gets the pointer drawn into its picture.
    void setEncodings(const Encodings& encodings);
    const PixelFormat& format() const { return format_; }
    const Encodings& encodings() const { return encodings_; }

    // The picture's size as the viewer was last told it (ServerInit, then
    // DesktopSize); set once, at ServerInit.
    void setFramebufferSize(int width, int height);
    int framebufferWidth() const { return framebufferWidth_; }
    int framebufferHeight() const { return framebufferHeight_; }

    // The source's change counter; null when the source has none.
    const std::shared_ptr<FrameGeneration>& changes() const { return changes_; }
    // Whether the counter has moved since the frame last sent was read.
    bool changedSinceSent() const { return changes_ && changes_->current() != sentGeneration_; }

    // Whether the pointer this viewer is to be shown (drawn in, or its place
    // sent) is not what it was last composed with: it may change with no
    // change of the counter, as the viewer's own last move grows old.
    bool owesPointer() const;
    // When, on the viewer's pointer clock, owesPointer() may turn true with
    // nothing else changing; none when it will not.
    std::optional<double> pointerSettlesAt() const;

    // The update a request is owed: none when an incremental request can
    // have nothing new (the counter stands and the pointer shape and the
    // pointer were sent), else compose(incremental).
    std::optional<Update> composeIfOwed(bool incremental);
    // One FramebufferUpdate, or a DesktopSize alone when the picture's size
    // changed (the next request is then owed a whole frame); none only when
    // an incremental request found nothing to send. Throws an encoder's
    // error; what it remembers as sent is then what the session never
    // writes, and the session ends.
    std::optional<Update> compose(bool incremental);

    // Frame comparisons made so far.
    std::int64_t comparisonsMade() const { return comparisons_; }

  private:
    // Where the source says `frame` may differ from the one the viewer's
    // picture was made from; none when it cannot tell.
    std::optional<std::vector<Rect>> damageSinceSent(const FrameBuffer& frame) const;
    // The source's newest frame for an incremental update, read after the
    // change counter showed `generation`: taken once for every viewer at
    // that count.
    FrameBuffer latestFrame(std::uint64_t generation);
    bool owesCursor() const;
    Update desktopSize(int width, int height, std::uint64_t generation);
    // What differs between the picture the viewer holds and `picture`, of
    // the same size, made from the source's `frame`; `work` is set to the
    // shared work of the pair when the two were compared.
    ChangedAreas changesFromHeld(const FrameBuffer& frame, const FrameBuffer& picture,
                                 std::shared_ptr<FramePairWork>& work);
    // Records `picture`, made from `frame` at `generation`, as what the viewer holds.
    void remember(const FrameBuffer& picture, const FrameBuffer& frame, std::uint64_t generation);
    // The pointer's place as last sent to a viewer that takes it, with the
    // count of the viewer's own moves then: once it moves the pointer
    // itself, the same place is news again.
    struct PlaceSent {
        PointerPlace place;
        std::uint64_t moves = 0;
        bool operator==(const PlaceSent&) const = default;
    };
    // What this viewer is to be shown of the pointer now.
    struct PointerNews {
        // Drawn into its picture.
        std::optional<DrawnPointer> drawn;
        // Sent as a place.
        std::optional<PlaceSent> place;
        // See pointerSettlesAt().
        std::optional<double> settlesAt;
    };
    PointerNews pointerNews() const;
    // One FramebufferUpdate of `changed` in `picture`, with `cursor` when
    // the viewer is owed the pointer shape, `place` when it is owed the
    // pointer's place, and `pointer` drawn in; its pixels are taken from
    // `work` where other viewers share them (none: encoded here).
    // `incremental`: `changed` brings the held picture up to date, rather
    // than replacing it whole.
    Update changes(const FrameBuffer& picture, ChangedAreas changed, std::optional<CursorShape> cursor,
                   std::optional<PlaceSent> place, std::optional<DrawnPointer> pointer, bool incremental,
                   FramePairWork* work);
    // The pointer's rectangle `area` of `picture`, drawn in, as `pieces` (the
    // area, or the bands `encoder` cuts it into) by `encoder`.
    void appendDrawnPointer(const FrameBuffer& picture, const DrawnPointer& pointer, const Rect& area,
                            const std::vector<Rect>& pieces, Encoder& encoder,
                            std::vector<std::uint8_t>& message);
    // Chooses the encoders of the viewer's pixels from its encodings, and
    // makes only those it did not have: the one place that names them.
    void chooseEncoder();
    // The rectangles of `picture`'s pixels that `rects` name, by `encoder`:
    // appended to `message` where its data is the viewer's own or nothing
    // is shared; else encoded once for all viewers that share `work` in
    // this format and encoding, and returned, to be sent after `message`
    // as they are.
    std::shared_ptr<const FramePairWork::Bytes> appendPixels(const FrameBuffer& picture,
                                                             const std::vector<Rect>& rects, Encoder& encoder,
                                                             FramePairWork* work,
                                                             std::vector<std::uint8_t>& message);

    const std::shared_ptr<FramebufferSource> source_;
    const std::shared_ptr<SharedUpdateWork> updateWork_;
    // The source's change counter, read once at construction.
    const std::shared_ptr<FrameGeneration> changes_;
    // The viewer's own pointer events (Setup::ownPointer).
    const std::shared_ptr<const OwnPointer> ownPointer_;
    // Whether ZRLE may be chosen (Setup::sendsZRLE).
    const bool sendsZRLE_;
    // Most rectangles in one update (Setup::rectangleLimit).
    const int rectangleLimit_;
    // Edge of the square tiles of change detection, in pixels.
    const int dirtyTile_ = 64;

    PixelFormat format_ = PixelFormat::standard;
    Encodings encodings_;
    int framebufferWidth_ = 0;
    int framebufferHeight_ = 0;
    // Change count of the last frame sent.
    std::uint64_t sentGeneration_ = 0;
    // The viewer's ZRLE stream, made the first time ZRLE is chosen and kept
    // while the connection lasts, chosen or not: the viewer inflates every
    // ZRLE rectangle of the connection as one stream.
    std::unique_ptr<Encoder> zrle_;
    // The ZRLE encoder could not be made; never try again.
    bool zrleUnavailable_ = false;
    // Hextile or Raw, as the encodings name them: the choice where ZRLE is
    // not, and for an update that has no pixels of its own to send.
    std::unique_ptr<Encoder> plain_;
    // The encoder of the viewer's pixels: zrle_ or plain_.
    Encoder* encoder_ = nullptr;
    // The cursor shape last sent; forgotten at every change of encodings.
    std::optional<CursorShape> sentCursor_;
    // The pointer as drawn into the picture the viewer holds; none when it
    // holds none.
    std::optional<DrawnPointer> drawnPointer_;
    // The pointer to be drawn as the last update found it, drawn or not.
    std::optional<DrawnPointer> pointerFound_;
    // The pointer's place last sent; forgotten at every change of encodings.
    std::optional<PlaceSent> sentPlace_;
    // Keeps the source following the pointer: where it is decides what
    // every viewer is shown, whoever draws it.
    const std::shared_ptr<void> followsPointer_;
    // The frame the viewer is known to show, and the source frame it was
    // made from.
    std::optional<FrameBuffer> lastSentFrame_;
    std::optional<FrameBuffer> lastSourceFrame_;
    // Finds the changed tiles and a scroll, with memory kept between updates.
    ChangeFinder changeFinder_;
    // The work of the last update, held until the next one so that other
    // viewers at the same frames find it done.
    std::shared_ptr<FramePairWork> sentWork_;
    // The memory each update is built in, kept from one to the next: a
    // large update then costs no new pages to be found and zeroed.
    std::vector<std::uint8_t> message_;
    std::int64_t comparisons_ = 0;
};

} // namespace quenmire::rfb
