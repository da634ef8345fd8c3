#include "rfb/UpdateComposer.h"

#include "rfb/CursorEncoding.h"
#include "rfb/Encoder.h"
#include "rfb/HextileEncoder.h"
#include "rfb/RawEncoder.h"
#include "rfb/RectBounds.h"
#include "rfb/ZRLEEncoder.h"

#include <algorithm>
#include <stdexcept>

namespace quenmire::rfb {

namespace {

constexpr int largestSide = 65535;

// One rectangle covering the whole picture, or none for an empty one.
std::vector<Rect> wholePicture(const FrameBuffer& picture) {
    if (picture.width() <= 0 || picture.height() <= 0) return {};
    return {Rect{0, 0, picture.width(), picture.height()}};
}

// The rectangles' headers and their data by `encoder`.
void appendEncoded(const FrameBuffer& picture, const std::vector<Rect>& rects, Encoder& encoder,
                   const PixelFormat& format, std::vector<std::uint8_t>& out) {
    const std::int32_t encoding = encoder.number();
    for (const Rect& rect : rects) {
        FramebufferUpdate::appendRectHeader(rect, encoding, out);
        encoder.appendRect(picture.bytes(), picture.width(), rect, format, out);
    }
}

// At least what `rects` take by `encoder` with their headers.
std::size_t encodedSizeBound(const std::vector<Rect>& rects, const Encoder& encoder,
                             const PixelFormat& format) {
    std::size_t bytes = 0;
    for (const Rect& rect : rects)
        bytes += FramebufferUpdate::rectHeaderSize + encoder.rectBound(rect, format);
    return bytes;
}

std::shared_ptr<FramebufferSource> required(std::shared_ptr<FramebufferSource> source) {
    if (!source) throw std::invalid_argument("an update composer needs a frame source");
    return source;
}

} // namespace

UpdateComposer::UpdateComposer(Setup setup)
    : source_(required(std::move(setup.source))),
      updateWork_(setup.updateWork ? std::move(setup.updateWork) : std::make_shared<SharedUpdateWork>()),
      changes_(source_->frameGeneration()), ownPointer_(std::move(setup.ownPointer)),
      sendsZRLE_(setup.sendsZRLE), rectangleLimit_(setup.rectangleLimit),
      followsPointer_(source_->followPointer()) {
    chooseEncoder();
}

UpdateComposer::~UpdateComposer() = default;

void UpdateComposer::setEncodings(const Encodings& encodings) {
    encodings_ = encodings;
    sentCursor_.reset();
    sentPlace_.reset();
    chooseEncoder();
}

void UpdateComposer::chooseEncoder() {
    const std::int32_t plain =
        encodings_.hextile ? FramebufferUpdate::hextileEncoding : FramebufferUpdate::rawEncoding;
    if (!plain_ || plain_->number() != plain) {
        if (encodings_.hextile) {
            plain_ = std::make_unique<HextileEncoder>();
        } else {
            plain_ = std::make_unique<RawEncoder>();
        }
    }
    const bool zrle = encodings_.zrle && sendsZRLE_;
    if (zrle && !zrle_ && !zrleUnavailable_) {
        zrle_ = ZRLEEncoder::make();
        // Not an error: the rectangles go out as Hextile or Raw instead.
        if (!zrle_) zrleUnavailable_ = true;
    }
    encoder_ = zrle && zrle_ ? zrle_.get() : plain_.get();
}

void UpdateComposer::setFramebufferSize(int width, int height) {
    framebufferWidth_ = width;
    framebufferHeight_ = height;
}

std::optional<std::vector<Rect>> UpdateComposer::damageSinceSent(const FrameBuffer& frame) const {
    // The held picture is the last source frame fitted to the viewer's size,
    // and so is the new one: fitting crops or pads both alike, so what the
    // source says of its frames holds for the pictures too.
    if (!lastSourceFrame_ || lastSourceFrame_->width() != frame.width() ||
        lastSourceFrame_->height() != frame.height())
        return std::nullopt;
    return source_->damageBetween(*lastSourceFrame_, frame);
}

FrameBuffer UpdateComposer::latestFrame(std::uint64_t generation) {
    if (!changes_) return source_->latestFrame();
    return updateWork_->latestFrame(source_, changes_, generation, [this] { return source_->latestFrame(); });
}

bool UpdateComposer::owesCursor() const {
    if (!encodings_.cursor) return false;
    std::optional<CursorShape> shape = source_->cursorShape();
    return shape && shape != sentCursor_;
}

UpdateComposer::PointerNews UpdateComposer::pointerNews() const {
    const std::optional<PointerPlace> place = source_->pointerPlace();
    if (!place) return {};
    PointerNews news;
    if (encodings_.cursor) {
        const OwnPointer::Judgement judged =
            ownPointer_ ? ownPointer_->judge(*place, source_->width(), source_->height())
                        : OwnPointer::Judgement{.elsewhere = true, .settlesAt = std::nullopt, .moves = 0};
        news.settlesAt = judged.settlesAt;
        if (!judged.elsewhere) return news;
        if (encodings_.pointerPosition) {
            news.place = PlaceSent{*place, judged.moves};
            return news;
        }
    }
    if (std::optional<CursorShape> shape = source_->cursorShape())
        news.drawn = DrawnPointer{std::move(*shape), *place};
    return news;
}

bool UpdateComposer::owesPointer() const {
    const PointerNews news = pointerNews();
    return news.drawn != pointerFound_ || (news.place && news.place != sentPlace_);
}

std::optional<double> UpdateComposer::pointerSettlesAt() const {
    return pointerNews().settlesAt;
}

std::optional<UpdateComposer::Update> UpdateComposer::composeIfOwed(bool incremental) {
    const bool nothingNew = incremental && lastSentFrame_ && changes_ &&
                            changes_->current() == sentGeneration_ && !owesCursor() && !owesPointer();
    if (nothingNew) return std::nullopt;
    return compose(incremental);
}

std::optional<UpdateComposer::Update> UpdateComposer::compose(bool incremental) {
    // Read before the frame is taken: a change that lands while this update
    // is composed leaves the counter ahead, and the next request is owed.
    const std::uint64_t generation = changes_ ? changes_->current() : 0;
    const FrameBuffer frame = incremental && lastSentFrame_ ? latestFrame(generation) : source_->wholeFrame();

    const int width = std::min(frame.width(), largestSide);
    const int height = std::min(frame.height(), largestSide);
    const bool resized = width != framebufferWidth_ || height != framebufferHeight_;
    if (resized && frame.width() > 0 && frame.height() > 0 && encodings_.desktopSize) {
        return desktopSize(width, height, generation);
    }

    // A frame handed out again shares its storage with the one it came from:
    // the picture the viewer holds is still the one made from it.
    const bool sameSourceFrame = incremental && lastSentFrame_ && lastSourceFrame_ &&
                                 lastSourceFrame_->width() == frame.width() &&
                                 lastSourceFrame_->height() == frame.height() && !frame.bytes().empty() &&
                                 lastSourceFrame_->sharesStorage(frame);
    const FrameBuffer picture =
        sameSourceFrame ? *lastSentFrame_ : frame.fitted(framebufferWidth_, framebufferHeight_);

    std::optional<CursorShape> cursor = encodings_.cursor ? source_->cursorShape() : std::nullopt;
    if (cursor == sentCursor_) cursor.reset();
    PointerNews news = pointerNews();
    pointerFound_ = news.drawn;
    std::optional<DrawnPointer> pointer = std::move(news.drawn);
    std::optional<PlaceSent> place = news.place;
    if (place == sentPlace_) place.reset();

    ChangedAreas changed;
    std::shared_ptr<FramePairWork> work;
    const bool againstHeld = incremental && lastSentFrame_ && lastSentFrame_->width() == picture.width() &&
                             lastSentFrame_->height() == picture.height();
    if (againstHeld) {
        changed = changesFromHeld(frame, picture, work);
        if (changed.rectangles.empty() && !changed.copy && !cursor && !place && pointer == drawnPointer_) {
            remember(picture, frame, generation);
            sentWork_ = std::move(work);
            return std::nullopt;
        }
    } else {
        // Always answered, even with no rectangle at all.
        changed.rectangles = wholePicture(picture);
        work = updateWork_->pair(nullptr, picture, dirtyTile_, encodings_.copyRect);
    }
    remember(picture, frame, generation);
    Update update = changes(picture, std::move(changed), std::move(cursor), place, std::move(pointer),
                            againstHeld, work.get());
    sentWork_ = std::move(work);
    return update;
}

UpdateComposer::Update UpdateComposer::desktopSize(int width, int height, std::uint64_t generation) {
    // The size goes alone; the next request, owed a whole frame because
    // nothing counts as sent any more, brings the pixels.
    message_ = FramebufferUpdate::desktopSize(width, height);
    framebufferWidth_ = width;
    framebufferHeight_ = height;
    lastSentFrame_.reset();
    lastSourceFrame_.reset();
    sentCursor_.reset();
    drawnPointer_.reset();
    sentGeneration_ = generation;
    return {message_, nullptr};
}

ChangedAreas UpdateComposer::changesFromHeld(const FrameBuffer& frame, const FrameBuffer& picture,
                                             std::shared_ptr<FramePairWork>& work) {
    const bool unchanged = !lastSentFrame_->bytes().empty() && picture.sharesStorage(*lastSentFrame_);
    if (unchanged) return {};
    ++comparisons_;
    const auto find = [&] {
        return changeFinder_.find(*lastSentFrame_, picture, dirtyTile_, encodings_.copyRect,
                                  damageSinceSent(frame));
    };
    // The damage of the pair is the same for every session at it: the
    // held picture is the source frame it was made from, or a fitted copy
    // that no other session holds.
    work = updateWork_->pair(&*lastSentFrame_, picture, dirtyTile_, encodings_.copyRect);
    return work ? work->changes(find) : find();
}

void UpdateComposer::remember(const FrameBuffer& picture, const FrameBuffer& frame,
                              std::uint64_t generation) {
    lastSentFrame_ = picture;
    lastSourceFrame_ = frame;
    sentGeneration_ = generation;
}

UpdateComposer::Update UpdateComposer::changes(const FrameBuffer& picture, ChangedAreas changed,
                                               std::optional<CursorShape> cursor,
                                               std::optional<PlaceSent> place,
                                               std::optional<DrawnPointer> pointer, bool incremental,
                                               FramePairWork* work) {
    const int width = picture.width(), height = picture.height();
    const auto meets = [](const Rect& a, const Rect& b) {
        const Rect shared = overlap(a, b);
        return shared.width > 0 && shared.height > 0;
    };
    if (incremental && drawnPointer_) {
        // The viewer shows the pointer where it was drawn: that goes when it
        // moved, and so do its pixels that a CopyRect carries elsewhere.
        const Rect was = drawnPointer_->area(width, height);
        if (pointer != drawnPointer_ && was.width > 0) changed.rectangles.push_back(was);
        if (changed.copy) {
            const CopyMove& copy = *changed.copy;
            const Rect carried = overlap(Rect{was.x + copy.rect.x - copy.sourceX,
                                              was.y + copy.rect.y - copy.sourceY, was.width, was.height},
                                         copy.rect);
            if (carried.width > 0 && carried.height > 0) changed.rectangles.push_back(carried);
        }
    }
    const Rect area = pointer ? pointer->area(width, height) : Rect{};
    const bool onPicture = area.width > 0 && area.height > 0;
    bool draw = onPicture && (!incremental || pointer != drawnPointer_ ||
                              (changed.copy && meets(changed.copy->rect, area)) ||
                              std::any_of(changed.rectangles.begin(), changed.rectangles.end(),
                                          [&](const Rect& rect) { return meets(rect, area); }));
    if (draw) changed.rectangles = outside(changed.rectangles, area);

    // An update with no pixels of its own to send leaves the viewer's ZRLE
    // stream alone: should the rectangle limit bring in the whole picture,
    // it goes as Hextile or Raw.
    Encoder& encoder = changed.rectangles.empty() && !draw ? *plain_ : *encoder_;
    encoder.cutIntoBands(changed.rectangles);
    const auto drawnPieces = [&] {
        if (!draw) return std::vector<Rect>{};
        std::vector<Rect> pieces{area};
        encoder.cutIntoBands(pieces);
        return pieces;
    };
    std::vector<Rect> drawn = drawnPieces();

    // Too many rectangles: the whole picture is one (around the pointer), and
    // the CopyRect goes; with too few for the pointer's pieces even so, the
    // picture goes without it.
    const auto count = [&] {
        return (changed.copy ? 1 : 0) + (cursor ? 1 : 0) + (place ? 1 : 0) + changed.rectangles.size() +
               drawn.size();
    };
    if (static_cast<std::size_t>(rectangleLimit_) < count()) {
        changed.copy.reset();
        draw = onPicture;
        changed.rectangles = draw ? outside(wholePicture(picture), area) : wholePicture(picture);
        encoder.cutIntoBands(changed.rectangles);
        drawn = drawnPieces();
    }
    if (static_cast<std::size_t>(rectangleLimit_) < count()) {
        draw = false;
        pointer.reset();
        changed.rectangles = wholePicture(picture);
        encoder.cutIntoBands(changed.rectangles);
        drawn.clear();
    }

    std::vector<std::uint8_t>& message = message_;
    message.clear();
    FramebufferUpdate::appendHeader(static_cast<int>(count()), message);
    if (cursor) {
        appendCursorRect(*cursor, format_, message);
        sentCursor_ = std::move(cursor);
    }
    if (place) {
        appendPointerPositionRect(place->place, message);
        sentPlace_ = place;
    }
    if (changed.copy) {
        FramebufferUpdate::appendCopyRect(changed.copy->rect, changed.copy->sourceX, changed.copy->sourceY,
                                          message);
    }
    if (draw) appendDrawnPointer(picture, *pointer, area, drawn, encoder, message);
    drawnPointer_ = std::move(pointer);
    std::shared_ptr<const FramePairWork::Bytes> shared =
        appendPixels(picture, changed.rectangles, encoder, work, message);
    return {message, std::move(shared)};
}

void UpdateComposer::appendDrawnPointer(const FrameBuffer& picture, const DrawnPointer& pointer,
                                        const Rect& area, const std::vector<Rect>& pieces, Encoder& encoder,
                                        std::vector<std::uint8_t>& message) {
    const FrameBuffer drawn = pointer.over(picture);
    for (const Rect& piece : pieces) {
        FramebufferUpdate::appendRectHeader(piece, encoder.number(), message);
        // The drawn pixels are a frame of the pointer's area alone.
        const Rect within{piece.x - area.x, piece.y - area.y, piece.width, piece.height};
        encoder.appendRect(drawn.bytes(), drawn.width(), within, format_, message);
    }
}

std::shared_ptr<const FramePairWork::Bytes>
UpdateComposer::appendPixels(const FrameBuffer& picture, const std::vector<Rect>& rects, Encoder& encoder,
                             FramePairWork* work, std::vector<std::uint8_t>& message) {
    // A viewer's own compression stream is never shared.
    if (!encoder.sharesData() || !work || rects.empty()) {
        appendEncoded(picture, rects, encoder, format_, message);
        return nullptr;
    }
    const PixelFormat& format = format_;
    return work->pixels(format, encoder.number(), rects, [&](FramePairWork::Bytes& out) {
        out.reserve(encodedSizeBound(rects, encoder, format));
        appendEncoded(picture, rects, encoder, format, out);
    });
}

} // namespace quenmire::rfb
