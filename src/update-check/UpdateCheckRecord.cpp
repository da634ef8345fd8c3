/*
 * Writes the checker's record as compact JSON and reads it back, leaving out unset fields. Reading
 * is all or nothing: one bad field yields the empty record, not a partly filled one.
 */
#include "update-check/UpdateCheckRecord.h"

#include "update-check/JsonPath.h"
#include "update-check/WebAddress.h"

#include <cmath>

namespace quenmire::update_check {

std::string UpdateCheckRecord::encoded() const {
    // JSON has no form for NaN or infinity; the library would write null in its place.
    if (checkedAt && !std::isfinite(*checkedAt)) return {};
    nlohmann::json json = nlohmann::json::object();
    if (checkedAt) json["checkedAt"] = *checkedAt;
    if (notice) json["notice"] = {{"version", notice->version}, {"page", notice->page}};
    // Replace, not throw, should a text ever hold bytes that are not UTF-8.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

UpdateCheckRecord UpdateCheckRecord::decoding(const std::optional<std::string>& data) {
    if (!data) return {};
    auto parsed = parseJson(*data);
    if (!parsed || !parsed->is_object()) return {};
    try {
        JsonPath top(*parsed, "");
        UpdateCheckRecord record;
        if (auto checked = top.optionalMember("checkedAt")) record.checkedAt = checked->number();
        if (auto notice = top.optionalMember("notice")) {
            UpdateNotice read{notice->member("version").string(), notice->member("page").string()};
            // Drops a checkedAt already read as well, so a damaged notice leads to a new fetch.
            // Only the syntax is tested here; UpdateChecker::standing() applies the stricter page
            // rule before the notice is shown.
            if (!WebAddress::parse(read.page)) return {}; // not an address
            record.notice = std::move(read);
        }
        return record;
    } catch (const JsonPathProblem&) {
        return {};
    }
}

} // namespace quenmire::update_check
