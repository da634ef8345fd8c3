/*
 * Converts the update record to JSON and back, using libcurl's URL parser to judge the stored
 * page. Unset fields are left out when writing, and a record that fails a check when read is
 * replaced by the empty one.
 */
#include "update-check/UpdateRecords.h"

#include "update-check/JsonPath.h"

#include <curl/curl.h>

#include <cmath>
#include <memory>

namespace UpdateCheck {

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

bool isAddress(const std::string& text) {
    // c_str() ends at the first null byte for libcurl, so without this test only the part before
    // it would be judged while the whole text was kept.
    if (text.find('\0') != std::string::npos) return false;
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    // With flags of 0 the text must name a scheme libcurl supports. If no URL handle can be
    // allocated, the text counts as no address.
    return url && curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) == CURLUE_OK;
}

} // namespace

std::string UpdateCheckRecord::encoded() const {
    // Stops NaN and infinity, which JSON cannot express, from being stored as null.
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
            // One unusable page discards the time read above too, so the record counts as never
            // checked.
            if (!isAddress(read.page)) return {};
            record.notice = std::move(read);
        }
        return record;
    } catch (const JsonPathProblem&) {
        return {};
    }
}

} // namespace UpdateCheck
