/*
 * Builds the channel tables and fixes pixel size and byte order.
 */
#include "rfb/PixelWriter.h"

namespace quenmire::rfb {

PixelWriter::PixelWriter(const PixelFormat& format)
    : values_(format), size_(format.bitsPerPixel / 8u), bigEndian_(format.bigEndian) {}

} // namespace quenmire::rfb
