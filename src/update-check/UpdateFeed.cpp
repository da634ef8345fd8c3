/*
 * Builds the feed's address and user agent, and turns a fetch into one of three answers: newer, up
 * to date or no information. answer() works as a chain of checks, from the transport outcome
 * through the status, size and document to the version, file and page, and the first that fails
 * decides the answer. Text from outside that has not passed a check of its own goes through
 * loggable() before it is put into a reason.
 */
#include "update-check/UpdateFeed.h"

#include "update-check/FeedDocument.h"
#include "update-check/WebAddress.h"

#include <algorithm>
#include <cctype>

namespace quenmire::update_check {

const UpdateFeed UpdateFeed::macServer{"quenmire-macserver", "macos"};
const UpdateFeed UpdateFeed::windows{"quenmire-windows", "windows-x64"};
const UpdateFeed UpdateFeed::forLinux{"quenmire-linux", "linux"};

namespace {

std::string tooLargeText() {
    return "the answer of the feed was longer than " + std::to_string(UpdateFeed::largestBody) + " bytes";
}

// The suffix follows the bare number directly, so it brings its own comma: 503 reads "the feed
// answered 503, for now", while 500 gets nothing added.
std::string statusSuffix(int status) {
    switch (status) {
    case 404:
        return ", no such product (yet) or address";
    case 410:
        return ", a retired product";
    case 451:
        return ", not offered where this request comes from";
    case 503:
        return ", for now";
    default:
        return "";
    }
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

std::optional<UpdateNotice> UpdateAnswer::notice() const {
    if (auto* newer = std::get_if<Newer>(&kind)) return newer->notice;
    return std::nullopt;
}

std::string UpdateFeed::url(const std::string& baseAddress) const {
    // The base must end in a slash, as none is added; forLinux appends
    // "quenmire-linux/linux.json".
    return baseAddress + slug + "/" + platform + ".json";
}

std::string UpdateFeed::userAgent(const std::string& product, const std::string& version) const {
    return product + "/" + version + " (" + platform + ")";
}

std::optional<std::string> UpdateFeed::page(std::string_view text) {
    // Bounds the length before any parsing is done.
    if (text.size() > longestPage) return std::nullopt;
    auto address = WebAddress::parse(text);
    if (!address || lowered(address->scheme) != "https") return std::nullopt;
    // Scheme and host are compared without regard to case. The host must match in full, so a
    // subdomain of the site is refused.
    if (!address->host || lowered(*address->host) != site) return std::nullopt;
    if (address->user || address->password) return std::nullopt;
    if (address->port && *address->port != "443") return std::nullopt;
    // Returns the text as given, not a lowered or rebuilt form.
    return std::string(text);
}

UpdateAnswer UpdateFeed::answer(const UpdateFetch& fetch, const UpdateVersion& running) const {
    auto none = [](std::string why) { return UpdateAnswer{UpdateAnswer::NoInformation{std::move(why)}}; };
    if (auto* failed = std::get_if<UpdateFetch::Failed>(&fetch.kind)) {
        return none("no answer from the feed: " + loggable(failed->why));
    }
    if (std::holds_alternative<UpdateFetch::TooLarge>(fetch.kind)) return none(tooLargeText());
    const auto& answered = std::get<UpdateFetch::Answered>(fetch.kind);
    if (answered.status != 200) {
        return none("the feed answered " + std::to_string(answered.status) + statusSuffix(answered.status));
    }
    // The limit is checked here too, so that the decoder is never given more, whatever transport
    // delivered the body.
    if (answered.body.size() > largestBody) return none(tooLargeText());

    auto document = FeedDocument::decode(answered.body);
    if (auto* problem = std::get_if<FeedDocument::Problem>(&document)) {
        return none("the answer of the feed is not a feed (" + loggable(problem->words) + ")");
    }
    const auto& feed = std::get<FeedDocument>(document);
    // A well-formed feed for another product or platform is refused, since its version says
    // nothing about this one.
    if (feed.product != slug || feed.platform != platform) {
        return none("the answer of the feed is for " + loggable(feed.product) + " on " +
                    loggable(feed.platform) + ", not " + slug + " on " + platform);
    }
    if (!feed.version) return none("the feed names no version: nothing is published");
    auto published = UpdateVersion::parse(*feed.version);
    if (!published) return none("the version the feed names cannot be read as one");
    // Only a strictly newer version goes on; an equal one is up to date. This comes before the
    // file search, so a feed without a file for this platform matters only when it has something
    // newer.
    if (!(running < *published)) return {UpdateAnswer::UpToDate{*feed.version}};

    // The first entry for the platform is the one used; if its address fails the page rule, later
    // entries are not tried.
    auto file = std::find_if(feed.files.begin(), feed.files.end(),
                             [&](const FeedDocument::File& f) { return f.platform == platform; });
    if (file == feed.files.end()) {
        return none("the feed names " + *feed.version + " but no file for " + platform);
    }
    auto accepted = page(file->url);
    if (!accepted) {
        return none("the feed names " + *feed.version + ", but its file is not at an https address on " +
                    std::string(site));
    }
    return {UpdateAnswer::Newer{UpdateNotice{*feed.version, *accepted}}};
}

std::string loggable(std::string_view text) {
    constexpr std::size_t longestKept = 200;
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    // The limit counts bytes read, not written: a line feed becomes the four characters \x0a, so
    // 200 bytes can grow to 800 before the dots.
    for (std::size_t i = 0; i < text.size() && i < longestKept; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // Doubled so that a backslash in the feed cannot pass for the start of an escape written
        // here.
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c >= 0x7f) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0xf];
        } else {
            out += static_cast<char>(c);
        }
    }
    // Exactly 200 bytes get no dots; they mark only text that was cut.
    if (text.size() > longestKept) out += "...";
    return out;
}

} // namespace quenmire::update_check
