/*
 * Fills the frame once, so each snapshot copies the same pixel.
 */
#include "sharing/NothingShown.h"

namespace quenmire::sharing {

using rfb::FrameBuffer;

NothingShown::NothingShown(std::string name)
    : name_(std::move(name)), frame_(1, 1, FrameBuffer::Bytes{0, 0, 0, 255}) {}

} // namespace quenmire::sharing
