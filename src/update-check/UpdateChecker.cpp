/*
 * Runs the update check as a loop on one thread: load the record, tell the owner what still
 * stands, then either fetch and save or sleep until something may have changed. Schedule decisions
 * use the wall clock, while the sleep uses the monotonic one. The mutex guards the on, changed and
 * stopped flags, through which setOn() and stop() steer the loop. Callbacks and the fetch run with
 * the mutex released, so the flags are read again afterwards.
 */
#include "update-check/UpdateChecker.h"

#include "support/ThreadName.h"
#include "update-check/SystemTransport.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace quenmire::update_check {

using UpdateSchedule::interval;
using UpdateSchedule::isDue;

// With a last check at 100000, the next is due from 186400 on. A stamp more than 86400 ahead also
// counts as due; otherwise a clock that once ran far ahead would silence the check until that time
// came round again.
bool UpdateSchedule::isDue(std::optional<double> lastCheck, double now) {
    if (!lastCheck || !std::isfinite(*lastCheck)) return true;
    return now - *lastCheck >= interval || *lastCheck - now > interval;
}

// For a last check at 1000 and now at 81400 this gives 6000. A stamp in the future but within a
// day gives more than one interval, up to two.
double UpdateSchedule::secondsUntilDue(std::optional<double> lastCheck, double now) {
    if (isDue(lastCheck, now)) return 0;
    return *lastCheck + interval - now;
}

std::string UpdateWords::available(const std::string& product, const std::string& version) {
    return product + " " + version + " is available";
}

std::string UpdateWords::trayNotification(const std::string& menu) {
    return "Choose Download in the " + menu + " menu to get it.";
}

namespace {

std::string withoutWhiteSpace(std::string text) {
    // Taking the character as unsigned matters, as isspace is undefined for negative values other
    // than EOF.
    std::erase_if(text, [](unsigned char c) { return std::isspace(c) != 0; });
    return text;
}

// An unset time counts as earlier than a set one, and equal times are not earlier, so a tie keeps
// the record just loaded.
bool earlier(std::optional<double> a, std::optional<double> b) {
    if (!b) return false;
    return !a || *a < *b;
}

// The wait runs on the monotonic clock, so a wall clock set back does not
// stretch it.
void monotonicWait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double seconds,
                   const std::function<bool()>& woken) {
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(seconds));
    // Releases the lock while asleep and holds it again on return. The predicate is tested before
    // sleeping too, so a change already flagged ends the wait at once.
    cv.wait_until(lock, deadline, woken);
}

} // namespace

UpdateChecker::Platform UpdateChecker::Platform::system() {
    return Platform{std::make_shared<SystemTransport>(), support::wallClockSeconds, monotonicWait};
}

// The members are initialised in the order the class declares them, and the feed address and user
// agent are built from feed_ and productName_, so those must stay declared first. A version that
// cannot be parsed leaves version_ empty, yet its text still goes into the user agent.
UpdateChecker::UpdateChecker(UpdateFeed feed, std::string productName, std::optional<std::string> version,
                             bool isOn, Owner owner, Platform platform)
    : feed_(std::move(feed)), productName_(std::move(productName)),
      version_(version ? UpdateVersion::parse(*version) : std::nullopt),
      feedURL_(feed_.url(UpdateFeed::base())),
      userAgent_(feed_.userAgent(withoutWhiteSpace(productName_), version.value_or(""))),
      owner_(std::move(owner)), platform_(std::move(platform)), isOn_(isOn) {}

UpdateChecker::~UpdateChecker() {
    stop();
    // Destroying a joinable std::thread would end the process. The checker must not be destroyed
    // from one of its own callbacks, as the thread would then try to join itself.
    if (thread_.joinable()) thread_.join();
}

void UpdateChecker::start() {
    std::lock_guard lock(mutex_);
    // A second start does nothing, and neither does a start after stop(): a stopped checker cannot
    // be revived.
    if (thread_.joinable() || stopped_) return;
    thread_ = std::thread([this] {
        support::setCurrentThreadName("Update check");
        run();
    });
}

void UpdateChecker::setOn(bool on) {
    std::lock_guard lock(mutex_);
    isOn_ = on;
    // The flag remembers a change made while the thread is busy fetching, when nobody waits on the
    // condition; the next wait then returns at once.
    changed_ = true;
    condition_.notify_all();
}

void UpdateChecker::stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_ = true;
    condition_.notify_all();
}

std::optional<UpdateNotice> UpdateChecker::standing(const std::optional<UpdateNotice>& notice) const {
    // A stored notice can outlive its use: once the offered version is the running one it is no
    // longer newer, and it is dropped here.
    if (!notice || !version_) return std::nullopt;
    auto offered = UpdateVersion::parse(notice->version);
    if (!offered || !(*version_ < *offered)) return std::nullopt;
    if (!UpdateFeed::page(notice->page)) return std::nullopt;
    return notice;
}

std::string UpdateChecker::line(const UpdateAnswer& answer, const std::string& productName,
                                const UpdateVersion& running) {
    if (auto* newer = std::get_if<UpdateAnswer::Newer>(&answer.kind)) {
        // The version has been read as one and the page passed the page rule,
        // whose parser takes no spaces or control characters: both are safe
        // in a log line as they stand.
        return "update check: " + productName + " " + newer->notice.version + " is available (" +
               newer->notice.page + "); this is " + running.text();
    }
    if (auto* upToDate = std::get_if<UpdateAnswer::UpToDate>(&answer.kind)) {
        return "update check: up to date (the feed names " + upToDate->version + "; this is " +
               running.text() + ")";
    }
    return "update check: no information (" + std::get<UpdateAnswer::NoInformation>(answer.kind).why + ")";
}

void UpdateChecker::tell(const std::optional<UpdateNotice>& notice) {
    // The outer optional is empty until the first call, so the owner hears the first result even
    // if it is "no notice"; later repeats are held back.
    if (told_ && *told_ == notice) return;
    told_ = notice;
    owner_.onNotice(notice);
}

void UpdateChecker::run() {
    if (!version_) owner_.log("update check: none, as a development build has no version to compare");
    bool isOn = false;
    bool stopped = false;
    {
        std::lock_guard lock(mutex_);
        isOn = isOn_;
        stopped = stopped_;
    }
    bool first = true;
    bool wasOn = false;
    while (!stopped) {
        // Logged at the start or on a switch from on to off, not on each poll while off.
        if (!isOn && (first || wasOn)) owner_.log("update check: off, as Check for updates is off");
        first = false;
        wasOn = isOn;
        double now = platform_.clock();
        UpdateCheckRecord record = owner_.load();
        // Should the owner hand back an older record than this thread last saved, for instance
        // after a failed save, the copy in memory wins and the feed is not asked again too soon.
        if (saved_ && earlier(record.checkedAt, saved_->checkedAt)) record = *saved_;
        tell(isOn ? standing(record.notice) : std::nullopt);

        if (isOn && version_ && UpdateSchedule::isDue(record.checkedAt, now)) {
            record.checkedAt = now;
            // Saved before the fetch, with the old notice kept, so that a process ending mid-fetch
            // has still used up its check for the day.
            saved_ = record;
            owner_.save(record);
            UpdateFetch fetch =
                platform_.transport->fetch(feedURL_, userAgent_, platform_.timeout, UpdateFeed::largestBody);
            UpdateAnswer answer = feed_.answer(fetch, *version_);
            // Keeps the time the fetch began, not when it ended. An answer other than Newer
            // carries no notice, so it clears the stored one.
            record = UpdateCheckRecord{now, answer.notice()};
            saved_ = record;
            owner_.save(record);
            bool tellOwner = false;
            {
                std::lock_guard lock(mutex_);
                // The fetch may have lasted seconds, and setOn() or stop() may have run meanwhile;
                // a notice must not appear after the check was turned off.
                tellOwner = isOn_ && !stopped_;
            }
            if (tellOwner) tell(answer.notice());
            owner_.log(line(answer, productName_, *version_));
        } else {
            double wait = platform_.poll;
            if (isOn && version_) {
                // checkedAt is set here, since an unset one would have been due. If the last check
                // was 84400 seconds ago, the wait is 2000 instead of the hourly 3600; the poll
                // bounds how late a changed wall clock is noticed.
                wait = std::min(platform_.poll, *record.checkedAt + UpdateSchedule::interval - now);
            }
            // Rounding can leave nothing to wait although the check is not yet due; the floor
            // keeps the loop from spinning.
            wait = std::max(wait, 0.01);
            std::unique_lock lock(mutex_);
            platform_.wait(lock, condition_, wait, [this] { return changed_; });
            // Cleared while the lock is still held, so no change can slip in between waking and
            // clearing.
            changed_ = false;
        }
        std::lock_guard lock(mutex_);
        isOn = isOn_;
        stopped = stopped_;
    }
}

} // namespace quenmire::update_check
