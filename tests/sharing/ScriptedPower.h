#pragma once

#include "sharing/PowerManagement.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

using namespace quenmire::sharing;

namespace TestSupport {

// A power manager that records every call and answers from scripted results
// (success when the script has run out). Any thread may call it; read
// `calls` directly only while no other thread can, `recorded()` otherwise.
struct ScriptedPower : quenmire::sharing::PowerManagement {
    using IOReturn = quenmire::sharing::IOReturn;

    std::vector<std::string> calls;
    std::deque<IOReturn> results;
    std::uint32_t nextID = 100;

    std::vector<std::string> recorded() const {
        std::lock_guard guard(lock);
        return calls;
    }

    IOReturn assertionCreateWithName(const std::string& type, std::uint32_t level, const std::string& name,
                                     std::uint32_t& assertionID) override {
        std::lock_guard guard(lock);
        calls.push_back("create " + type + " " + std::to_string(level) + " " + name);
        const IOReturn result = next();
        if (result == quenmire::sharing::ioReturnSuccess) assertionID = nextID++;
        return result;
    }
    IOReturn assertionRelease(std::uint32_t assertionID) override {
        std::lock_guard guard(lock);
        calls.push_back("release " + std::to_string(assertionID));
        return next();
    }

  private:
    IOReturn next() {
        if (results.empty()) return quenmire::sharing::ioReturnSuccess;
        const IOReturn result = results.front();
        results.pop_front();
        return result;
    }

    mutable std::mutex lock;
};

} // namespace TestSupport
