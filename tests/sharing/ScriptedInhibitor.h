#pragma once

#include "sharing/IdleInhibitor.h"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace TestSupport {

// An idle inhibitor that records every call ("prevent system sleep <why>",
// "keep display on <why>", "release system sleep", "release display on")
// and fails each with the next scripted error (none: it succeeds; it
// succeeds when the script has run out). Any thread may call it; read
// `calls` directly only while no other thread can, `recorded()` otherwise.
struct ScriptedInhibitor : quenmire::sharing::IdleInhibitor, std::enable_shared_from_this<ScriptedInhibitor> {
    std::vector<std::string> calls;
    std::deque<std::optional<std::string>> failures;

    std::vector<std::string> recorded() const {
        std::lock_guard guard(lock);
        return calls;
    }

    std::unique_ptr<Hold> preventSystemSleep(const std::string& why) override {
        return take("prevent system sleep " + why, "release system sleep");
    }
    std::unique_ptr<Hold> keepDisplayOn(const std::string& why) override {
        return take("keep display on " + why, "release display on");
    }

  private:
    struct ScriptedHold final : Hold {
        ScriptedHold(std::shared_ptr<ScriptedInhibitor> owner, std::string line)
            : owner_(std::move(owner)), line_(std::move(line)) {}
        void release() override { owner_->call(line_); }
        const std::shared_ptr<ScriptedInhibitor> owner_;
        const std::string line_;
    };

    std::unique_ptr<Hold> take(const std::string& line, std::string releaseLine) {
        call(line);
        return std::make_unique<ScriptedHold>(shared_from_this(), std::move(releaseLine));
    }
    void call(const std::string& line) {
        std::optional<std::string> failure;
        {
            std::lock_guard guard(lock);
            calls.push_back(line);
            if (!failures.empty()) {
                failure = std::move(failures.front());
                failures.pop_front();
            }
        }
        if (failure) throw quenmire::sharing::IdleInhibitorError(*failure);
    }

    mutable std::mutex lock;
};

} // namespace TestSupport
