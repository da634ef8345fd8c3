/*
 * Checks how the outcome of an update request becomes an UpdateAnswer: a reason when nothing can
 * be told, up to date, or a newer version with its page. The fetches are built in memory, so no
 * network is used. feedWith makes a body, ok wraps it as a 200 answer, and why takes the reason
 * out of the result. Further tests cover which page addresses are accepted, and how the record of
 * a check is written as JSON and read back.
 */
#include "update-check/UpdateFeed.h"

#include "update-check/UpdateCheckRecord.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace quenmire::update_check;

namespace {

// Taken from the class, so that the addresses here follow the site it accepts. goodPage is built
// from this string and must stay below it, as the two are initialised in the order they stand.
const std::string host(UpdateFeed::site);
const std::string goodPage = "https://" + host + "/download/quenmire-2.0.dmg";

UpdateVersion running(const char* text = "1.5") {
    // Nothing is checked before the dereference, so the text must be one that parse accepts.
    return *UpdateVersion::parse(text);
}

UpdateFetch ok(const std::string& body) {
    return {UpdateFetch::Answered{200, body}};
}

// The other kinds of answer give a fixed text, so that a wrong kind shows up as a failed
// comparison of strings and not as a read through a null pointer.
std::string why(const UpdateAnswer& answer) {
    auto* none = std::get_if<UpdateAnswer::NoInformation>(&answer.kind);
    return none ? none->why : "(an answer with information)";
}

// Both arguments go into the JSON as they are. A string version must bring its own quotes, which
// also lets a test pass null or a value of the wrong kind.
std::string feedWith(const std::string& version, const std::string& files) {
    return R"({"product":"quenmire-macserver","platform":"macos","version":)" + version + R"(,"files":)" +
           files + "}";
}

TEST(UpdateFeedTest, BuildsItsAddressAndUserAgent) {
    EXPECT_EQ(UpdateFeed::macServer.url(UpdateFeed::base()),
              "https://" + host + "/updates/quenmire-macserver/macos.json");
    EXPECT_EQ(UpdateFeed::windows.userAgent("QuenmireServer", "2.1"), "QuenmireServer/2.1 (windows-x64)");
}

TEST(UpdateFeedTest, WordsEveryStepOfTheAnswerLadder) {
    const auto& feed = UpdateFeed::macServer;
    struct Case {
        UpdateFetch fetch;
        std::string why;
    };
    const std::string notFeed = "the answer of the feed is not a feed (";
    // The sizes lie at and just over the limit of 65536 bytes. 65537 spaces are refused for their
    // length, while 65536 brackets are short enough to be parsed and fail as JSON. 32768 opening
    // and as many closing brackets are balanced, so that case covers deep nesting. The forged
    // product name holds a line break, which must come out as \x0a so that the reason stays on one
    // line.
    std::vector<Case> cases = {
        {{UpdateFetch::Failed{"Could not resolve host"}}, "no answer from the feed: Could not resolve host"},
        {{UpdateFetch::TooLarge{}}, "the answer of the feed was longer than 65536 bytes"},
        {{UpdateFetch::Answered{301, ""}}, "the feed answered 301"},
        {{UpdateFetch::Answered{404, "x"}}, "the feed answered 404, no such product (yet) or address"},
        {{UpdateFetch::Answered{410, ""}}, "the feed answered 410, a retired product"},
        {{UpdateFetch::Answered{451, ""}},
         "the feed answered 451, not offered where this request comes from"},
        {{UpdateFetch::Answered{503, ""}}, "the feed answered 503, for now"},
        {ok(std::string(65537, ' ')), "the answer of the feed was longer than 65536 bytes"},
        {ok("not json"), notFeed + "not one JSON object)"},
        {ok("[1]"), notFeed + "not one JSON object)"},
        {ok(std::string(65536, '[')), notFeed + "not one JSON object)"},
        {ok(std::string(32768, '[') + std::string(32768, ']')), notFeed + "not one JSON object)"},
        {ok("{\"product\":\"\xff\"}"), notFeed + "not one JSON object)"},
        {ok(R"({"product":"quenmire-macserver","platform":"macos","version":2})"),
         notFeed + "version is missing or of the wrong kind)"},
        {ok(R"({"platform":"macos"})"), notFeed + "product is missing or of the wrong kind)"},
        {ok(feedWith(R"("2.0")", R"([{"platform":"macos"}])")),
         notFeed + "files.0.url is missing or of the wrong kind)"},
        {ok(feedWith(R"("2.0")", R"([{"platform":"x","url":""},7])")),
         notFeed + "files.1 is missing or of the wrong kind)"},
        {ok(feedWith(R"("2.0")", R"({})")), notFeed + "files is missing or of the wrong kind)"},
        {ok(R"({"product":"quenmire-windows","platform":"windows-x64"})"),
         "the answer of the feed is for quenmire-windows on windows-x64, not quenmire-macserver on macos"},
        {ok(R"({"product":"a\nupdate check: forged","platform":"macos"})"),
         "the answer of the feed is for a\\x0aupdate check: forged on macos, not quenmire-macserver on "
         "macos"},
        {ok(R"({"product":"quenmire-macserver","platform":"macos"})"),
         "the feed names no version: nothing is published"},
        {ok(feedWith("null", "null")), "the feed names no version: nothing is published"},
        {ok(feedWith(R"("v2")", "[]")), "the version the feed names cannot be read as one"},
        {ok(feedWith(R"("2.0")", "[]")), "the feed names 2.0 but no file for macos"},
        {ok(feedWith(R"("2.0")", "null")), "the feed names 2.0 but no file for macos"},
        {ok(feedWith(R"("2.0")", R"([{"platform":"linux","url":")" + goodPage + R"("}])")),
         "the feed names 2.0 but no file for macos"},
        {ok(feedWith(R"("2.0")", R"([{"platform":"macos","url":"http://)" + host + R"(/a"}])")),
         "the feed names 2.0, but its file is not at an https address on " + host},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(why(feed.answer(c.fetch, running())), c.why) << c.why;
    }
}

TEST(UpdateFeedTest, ReadsAFeedOfExactlyTheLargestBody) {
    std::string body = feedWith(R"("1.5")", "[]");
    // Spaces after the object are valid JSON, so they bring the body to exactly the limit without
    // changing what it says.
    body += std::string(UpdateFeed::largestBody - body.size(), ' ');
    EXPECT_EQ(UpdateFeed::macServer.answer(ok(body), running()),
              (UpdateAnswer{UpdateAnswer::UpToDate{"1.5"}}));
}

TEST(UpdateFeedTest, NamesANewerVersionWithItsPage) {
    // The linux entry comes first and its url is no address, yet it does not spoil the answer. Of
    // the two macos entries the first one decides, and the extra size key is ignored.
    std::string files = R"([{"platform":"linux","url":"x"},{"platform":"macos","url":")" + goodPage +
                        R"(","size":3},{"platform":"macos","url":"y"}])";
    auto answer = UpdateFeed::macServer.answer(ok(feedWith(R"("2.0~rc1")", files)), running());
    EXPECT_EQ(answer, (UpdateAnswer{UpdateAnswer::Newer{UpdateNotice{"2.0~rc1", goodPage}}}));
    EXPECT_EQ(answer.notice(), (UpdateNotice{"2.0~rc1", goodPage}));

    // The same version or an older one is up to date, files or not.
    for (const char* version : {"1.5", "1.4"}) {
        // The files matter only once the version is newer: null files are fine here, whereas 2.0
        // with null files gives a reason and no information in the ladder above.
        auto same =
            UpdateFeed::macServer.answer(ok(feedWith('"' + std::string(version) + '"', "null")), running());
        EXPECT_EQ(same, (UpdateAnswer{UpdateAnswer::UpToDate{version}}));
        EXPECT_FALSE(same.notice());
    }
}

TEST(UpdateFeedTest, OffersOnlyHttpsPagesOnTheSite) {
    std::string path = "https://" + host + "/";
    // The long address is filled up to 2049 bytes in all, one more than the longest one accepted
    // below. The NUL is added as a char, which keeps it and the text after it in the string;
    // inside a plain literal it would end the text.
    std::vector<std::string> refused = {
        "http://" + host + "/a",
        "https://" + host + ":8443/a",
        "https://user@" + host + "/a",
        "https://user:secret@" + host + "/a",
        "https://other.example/a",
        "https://" + host + ".other.example/a",
        path + std::string(2049 - path.size(), 'a'),
        "not an address",
        "https://" + host + "/a\nupdate check: forged",
        "https://" + host + "/a b",
        std::string("https://") + host + '\0' + ".other.example/a",
        "",
    };
    for (const auto& text : refused)
        EXPECT_FALSE(UpdateFeed::page(text)) << text;

    // Scheme and host match in upper case too, and page returns the text as it was given. The host
    // is written out here, so it has to change together with UpdateFeed::site.
    std::string upper = "HTTPS://UPDATES.QUENMIRELABS.COM/a";
    std::vector<std::string> accepted = {
        goodPage,
        "https://" + host + ":443/a",
        upper,
        path + std::string(2048 - path.size(), 'a'),
    };
    for (const auto& text : accepted)
        EXPECT_EQ(UpdateFeed::page(text), text) << text;
}

TEST(UpdateCheckRecordTest, RoundTripsThroughItsJson) {
    // The time and the notice can each be absent without the other. The fractions .25 and .5 are
    // exact in binary, so the times have an exact value to come back to.
    std::vector<UpdateCheckRecord> records = {
        {},
        {1765000000.25, std::nullopt},
        {1765000000.5, UpdateNotice{"2.0", goodPage}},
        {std::nullopt, UpdateNotice{"2.0", goodPage}},
    };
    for (const auto& record : records) {
        EXPECT_EQ(UpdateCheckRecord::decoding(record.encoded()), record) << record.encoded();
    }
}

TEST(UpdateCheckRecordTest, UnreadableDataGivesTheEmptyRecord) {
    UpdateCheckRecord empty;
    // JSON has no number for infinity, so this record is encoded as an empty text, which the list
    // below reads back as the empty record.
    EXPECT_EQ((UpdateCheckRecord{std::numeric_limits<double>::infinity(), std::nullopt}.encoded()), "");
    // One bad part empties the whole record. In the last two texts checkedAt is a good 5, but a
    // notice without a page, or with a page that is no address, takes the time away as well.
    for (std::optional<std::string> data : std::vector<std::optional<std::string>>{
             std::nullopt, "", "not json", "[]", std::string(65536, '['),
             "{\"notice\":" + std::string(32768, '[') + std::string(32768, ']') + "}",
             R"({"checkedAt":"yesterday"})", R"({"checkedAt":5,"notice":{"version":"2.0"}})",
             R"({"checkedAt":5,"notice":{"version":"2.0","page":"not an address"}})"}) {
        EXPECT_EQ(UpdateCheckRecord::decoding(data), empty) << data.value_or("(absent)");
    }
    // A null notice counts as absent, a whole number is read as a double, and unknown keys are
    // passed over.
    EXPECT_EQ(UpdateCheckRecord::decoding(R"({"notice":null, "checkedAt":7, "other":1})"),
              (UpdateCheckRecord{7.0, std::nullopt}));
}

} // namespace
