/*
 * Words the result of a drop from the files that arrived and those that did not. of() reads each
 * reply into a receipt and gathers the renamed files, then gives Failed when there is a failure
 * and Sent otherwise.
 */
#include "unwired/FileDropSummary.h"

#include "unwired/FileDropReceipt.h"

#include <optional>

namespace quenmire::unwired {

FileDropSummary FileDropSummary::of(int dropped, const std::vector<SentFile>& sent,
                                    const std::vector<FailedFile>& failed) {
    // One entry for each sent file, with none for an unread reply, so that positions match those
    // of `sent`.
    std::vector<std::optional<FileDropReceipt>> receipts;
    // (the name sent, the name saved) of each file the server renamed.
    std::vector<std::pair<std::string, std::string>> renamed;
    for (const auto& [name, reply] : sent) {
        receipts.push_back(FileDropReceipt::fromReply(reply));
        if (receipts.back() && receipts.back()->name != name)
            renamed.emplace_back(name, receipts.back()->name);
    }

    if (!failed.empty()) {
        const auto& [firstName, reason] = failed.front();
        if (dropped == 1) return {Failed{firstName, reason}};
        // Counts what did not arrive rather than the failures listed: 5 dropped, 2 sent and 1
        // failed gives "3 of 5 files".
        std::string headline = std::to_string(dropped - static_cast<int>(sent.size())) + " of " +
                               std::to_string(dropped) + " files";
        std::string explanation = reason;
        if (!renamed.empty()) {
            // Ends the reason as a sentence before another follows: "Disk full" becomes "Disk
            // full. a.txt was saved as b.txt."
            if (!explanation.ends_with('.')) explanation += '.';
            explanation += ' ';
            if (renamed.size() == 1) {
                explanation += renamed.front().first + " was saved as " + renamed.front().second + ".";
            } else {
                explanation += std::to_string(renamed.size()) + " files were saved under new names.";
            }
        }
        return {Failed{std::move(headline), std::move(explanation)}};
    }

    if (sent.size() == 1) {
        const std::string& name = sent.front().first;
        // A single receipt's note already tells of a new name, so this returns before the rename
        // endings below.
        return {Sent{receipts.front() ? receipts.front()->note(name) : "Sent " + name}};
    }
    // The plain count stands in when folders differ or a reply could not be read; with nothing
    // sent it reads "Sent 0 files".
    std::string line =
        FileDropReceipt::note(receipts).value_or("Sent " + std::to_string(sent.size()) + " files");
    if (renamed.size() == 1) {
        line += "; " + renamed.front().first + " was saved as " + renamed.front().second;
    } else if (renamed.size() > 1) {
        line += ", " + std::to_string(renamed.size()) + " under new names";
    }
    return {Sent{std::move(line)}};
}

std::string FileDropSummary::description() const {
    if (const auto* sent = std::get_if<Sent>(&value)) return "sent(" + sent->line + ")";
    const auto& failed = std::get<Failed>(value);
    return "failed(" + failed.headline + ", " + failed.explanation + ")";
}

} // namespace quenmire::unwired
