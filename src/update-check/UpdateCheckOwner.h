#pragma once

#include "update-check/UpdateCheckRecord.h"
#include "update-check/UpdateNotice.h"

#include <functional>
#include <optional>
#include <string>

namespace quenmire::update_check {

// What an update checker works for: where its record is loaded from and
// saved to, where its lines are logged, and who is told of a notice.
struct UpdateCheckOwner {
    std::function<UpdateCheckRecord()> load;
    std::function<void(const UpdateCheckRecord&)> save;
    std::function<void(const std::string&)> log;
    std::function<void(const std::optional<UpdateNotice>&)> onNotice;
};

} // namespace quenmire::update_check
