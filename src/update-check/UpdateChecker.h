#pragma once

#include "support/Clock.h"
#include "update-check/UpdateCheckOwner.h"
#include "update-check/UpdateCheckRecord.h"
#include "update-check/UpdateFeed.h"
#include "update-check/UpdateTransport.h"
#include "update-check/UpdateVersion.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace quenmire::update_check {

// The daily schedule of the check.
namespace UpdateSchedule {
inline constexpr double interval = 86400;
// Due when never checked, when the last check is a day or more behind, or
// when it is stamped more than a day in the future.
bool isDue(std::optional<double> lastCheck, double now);
double secondsUntilDue(std::optional<double> lastCheck, double now);
} // namespace UpdateSchedule

// The words about updates that the panel shows.
namespace UpdateWords {
inline constexpr const char* checkForUpdates = "Check for updates";
inline constexpr const char* download = "Download";
std::string available(const std::string& product, const std::string& version);
std::string trayNotification(const std::string& menu);
} // namespace UpdateWords

// Asks the product's feed, at most once a day, whether a newer version is
// published, and tells its owner the notice to show (or none). It runs on a
// thread of its own named "Update check", which calls every callback (never
// while holding its lock, so a callback may call setOn()). Any thread may
// call start(), setOn() and stop(); the destructor stops the thread and
// waits for it, which may take as long as a fetch in progress.
class UpdateChecker {
  public:
    using Owner = UpdateCheckOwner;

    // Waits under `lock` until `woken()` holds or `seconds` have passed.
    using Wait = std::function<void(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                                    double seconds, const std::function<bool()>& woken)>;

    // The platform the checker runs on; tests replace parts of it.
    struct Platform {
        std::shared_ptr<UpdateTransport> transport;
        support::Clock clock; // wall clock, seconds since 1970: the schedule
        Wait wait;            // on the monotonic clock
        double poll = 3600;
        double timeout = 10;
        static Platform system();
    };

    UpdateChecker(UpdateFeed feed, std::string productName, std::optional<std::string> version, bool isOn,
                  Owner owner, Platform platform = Platform::system());
    ~UpdateChecker();
    UpdateChecker(const UpdateChecker&) = delete;
    UpdateChecker& operator=(const UpdateChecker&) = delete;

    void start();
    void setOn(bool on);
    void stop();

    const std::string& userAgent() const { return userAgent_; }
    const std::optional<UpdateVersion>& version() const { return version_; }

    // The stored notice as it may still be shown, or none.
    std::optional<UpdateNotice> standing(const std::optional<UpdateNotice>& notice) const;
    // The log line of one check.
    static std::string line(const UpdateAnswer& answer, const std::string& productName,
                            const UpdateVersion& running);

  private:
    void run();
    void tell(const std::optional<UpdateNotice>& notice);

    const UpdateFeed feed_;
    const std::string productName_;
    const std::optional<UpdateVersion> version_;
    const std::string feedURL_;
    const std::string userAgent_;
    const Owner owner_;
    const Platform platform_;

    // Touched by the checker's thread alone.
    std::optional<UpdateCheckRecord> saved_;
    std::optional<std::optional<UpdateNotice>> told_;

    std::mutex mutex_;
    std::condition_variable condition_;
    bool isOn_;
    bool changed_ = false;
    bool stopped_ = false;
    std::thread thread_;
};

} // namespace quenmire::update_check
