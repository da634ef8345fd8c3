/*
 * Supplies a generated picture as a desktop; the source and the announcement use the same size
 * constants, so the log's "1024x768" matches what is served.
 */
#include "server/SyntheticDesktop.h"

#include "rfb/SyntheticFramebufferSource.h"

namespace quenmire::server {

using rfb::SyntheticFramebufferSource;

SyntheticDesktop::SyntheticDesktop(const std::string& name)
    : source_(std::make_shared<SyntheticFramebufferSource>(width, height, name)) {}

std::string SyntheticDesktop::announcement() const {
    return "sharing the built-in test picture (" + std::to_string(width) + "x" + std::to_string(height) +
           "): colour bars with a sweeping band";
}

} // namespace quenmire::server
