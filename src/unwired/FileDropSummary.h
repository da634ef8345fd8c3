#pragma once

// Neither program uses this: a record that a viewer built on this code keeps and reads.

#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quenmire::unwired {

// The outcome of dropping several files, as a viewer words it: one line
// when everything arrived, else a headline and an explanation. A plain
// value; any thread.
struct FileDropSummary {
    struct Sent {
        std::string line;
        bool operator==(const Sent&) const = default;
    };
    struct Failed {
        std::string headline;
        std::string explanation;
        bool operator==(const Failed&) const = default;
    };

    // (the name sent, the server's reply) for a file that arrived.
    using SentFile = std::pair<std::string, std::string>;
    // (the name sent, why it did not arrive).
    using FailedFile = std::pair<std::string, std::string>;

    std::variant<Sent, Failed> value;

    // `dropped` is how many files the user dropped; only the first failure
    // is worded.
    static FileDropSummary of(int dropped, const std::vector<SentFile>& sent,
                              const std::vector<FailedFile>& failed);

    // The log form: "sent(...)", "failed(..., ...)".
    std::string description() const;
    bool operator==(const FileDropSummary&) const = default;
};

} // namespace quenmire::unwired
