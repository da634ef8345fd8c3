#pragma once

#include "update-check/UpdateNotice.h"

#include <optional>
#include <string>

namespace quenmire::update_check {

// The checker's persisted memory: when the last fetch began (seconds since
// 1970, UTC) and the newer version it found. Stored by the owner as JSON.
struct UpdateCheckRecord {
    std::optional<double> checkedAt;
    std::optional<UpdateNotice> notice;
    bool operator==(const UpdateCheckRecord&) const = default;

    // The record as JSON; empty when it cannot be written (a checkedAt that
    // is not a finite number), which reads back as the empty record.
    std::string encoded() const;

    // The record read from JSON; the empty record when the data is absent or
    // cannot be read in any way (so the next check is due).
    static UpdateCheckRecord decoding(const std::optional<std::string>& data);
};

} // namespace quenmire::update_check
