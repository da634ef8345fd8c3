/*
 * Splits an address with libcurl's URL parser: the text is set on a fresh handle and each part is
 * copied out into its own string. The deleters free the handle and libcurl's texts on every way
 * out.
 */
#include "update-check/WebAddress.h"

#include <curl/curl.h>

#include <memory>

namespace quenmire::update_check {

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextDeleter {
    void operator()(char* text) const { curl_free(text); }
};

std::optional<std::string> part(CURLU* url, CURLUPart which) {
    char* raw = nullptr;
    if (curl_url_get(url, which, &raw, 0) != CURLUE_OK || raw == nullptr) return std::nullopt;
    // Owned before the copy, so the text is freed even if building the string throws.
    std::unique_ptr<char, TextDeleter> owned(raw);
    return std::string(raw);
}

} // namespace

std::optional<WebAddress> WebAddress::parse(std::string_view text) {
    // The parser takes C text, so an inner NUL would cut the address short.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url) return std::nullopt;
    // The copy supplies the closing NUL that a view may lack. Without flags libcurl adds no
    // default scheme, so "example.com" is refused.
    if (curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    auto scheme = part(url.get(), CURLUPART_SCHEME);
    if (!scheme) return std::nullopt;
    // The port is none unless the address spells it out; a scheme's default is not filled in.
    return WebAddress{*scheme, part(url.get(), CURLUPART_HOST), part(url.get(), CURLUPART_USER),
                      part(url.get(), CURLUPART_PASSWORD), part(url.get(), CURLUPART_PORT)};
}

} // namespace quenmire::update_check
