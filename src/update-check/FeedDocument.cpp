/*
 * Reads a feed body into a document, or into a Problem that says why it cannot. decode() parses
 * the body, then walks it with JsonPath, whose exception stops at the first bad place and is
 * turned into words here, so no half-filled document is returned.
 */
#include "update-check/FeedDocument.h"

#include "update-check/JsonPath.h"

namespace quenmire::update_check {

std::variant<FeedDocument, FeedDocument::Problem> FeedDocument::decode(std::string_view body) {
    auto parsed = parseJson(body);
    if (!parsed || !parsed->is_object()) return Problem{"not one JSON object"};
    try {
        JsonPath top(*parsed, "");
        FeedDocument document;
        document.product = top.member("product").string();
        document.platform = top.member("platform").string();
        if (auto version = top.optionalMember("version")) document.version = version->string();
        if (auto files = top.optionalMember("files")) {
            // A "files" that is not an array throws from array() and is reported as "files".
            for (std::size_t i = 0; i < files->array().value().size(); ++i) {
                JsonPath entry = files->element(i);
                entry.object();
                document.files.push_back({entry.member("platform").string(), entry.member("url").string()});
            }
        }
        return document;
    } catch (const JsonPathProblem& problem) {
        // An empty path stands for the top value itself.
        if (problem.path.empty()) return Problem{"not one JSON object"};
        return Problem{problem.path + " is missing or of the wrong kind"};
    }
}

} // namespace quenmire::update_check
