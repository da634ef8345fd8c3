/*
 * Runs the resume as a loop of decisions and steps. tryNow checks the screen, carryOut performs
 * one step, and the answers return through delivered and started, which ask the SharingAtLogin
 * rules for the next step. The number current_ names the live attempt; begin, hold and cancel
 * raise it, and callbacks holding an older number do nothing. Each phase change may call out to an
 * observer that ends the attempt, so the number is checked again before a read or a start.
 */
#include "tray/SharingResume.h"

#include "support/LogDescription.h"

namespace quenmire::tray {

namespace LogDescription = quenmire::support::LogDescription;

std::optional<SharingResume::Problem> SharingResume::Phase::problem() const {
    if (const auto* attention = std::get_if<Attention>(&value)) return attention->problem;
    return std::nullopt;
}

std::string SharingResume::Phase::description() const {
    struct Describe {
        std::string operator()(const Attention& a) const {
            return "attention(" +
                   LogDescription::nested("tray.SharingAtLogin.Problem", a.problem.description()) + ")";
        }
        std::string operator()(const Idle&) const { return "idle"; }
        std::string operator()(const Waiting&) const { return "waiting"; }
        std::string operator()(const Reading&) const { return "reading"; }
        std::string operator()(const Starting&) const { return "starting"; }
        std::string operator()(const Shared&) const { return "shared"; }
    };
    return std::visit(Describe{}, value);
}

// The constructor is private, so std::make_shared cannot reach it. Shared ownership is required,
// because the callbacks use weak_from_this.
std::shared_ptr<SharingResume> SharingResume::make(Steps steps, Choices choices) {
    return std::shared_ptr<SharingResume>(new SharingResume(std::move(steps), std::move(choices)));
}

SharingResume::SharingResume(Steps steps, Choices choices)
    : steps_(std::move(steps)), choices_(std::move(choices)) {}

void SharingResume::setPhase(Phase phase) {
    if (phase == phase_) return;
    // Stored before the observer is told, so that phase() is already right if the observer asks,
    // or begins or cancels an attempt from inside the call.
    phase_ = std::move(phase);
    if (steps_.changed) steps_.changed(phase_);
}

double SharingResume::elapsed() const {
    return steps_.uptime() - began_;
}

void SharingResume::begin(Role role, double after) {
    // The local copy outlives the phase change below: if the observer begins attempt 4 during
    // attempt 3, tryNow(3) returns at once.
    const int n = ++current_;
    role_ = role;
    failures_ = 0;
    began_ = steps_.uptime();
    setPhase(Phase::waiting());
    if (after <= 0) {
        tryNow(n);
        return;
    }
    steps_.after(after, [weak = weak_from_this(), n] {
        auto self = weak.lock();
        if (!self || self->current_ != n) return;
        // The retry window opens when the pause ends, not when it began.
        self->began_ = self->steps_.uptime();
        self->tryNow(n);
    });
}

// Raising the number voids pending timers, reads and starts, so none of them can replace the
// problem shown.
void SharingResume::hold(Problem problem) {
    ++current_;
    setPhase(Phase::attention(std::move(problem)));
}

void SharingResume::cancel() {
    ++current_;
    setPhase(Phase::idle());
}

// The password is not asked for while the screen cannot be read. A person is told of that at once;
// the other roles try again for as long as retryDelay gives a delay.
void SharingResume::tryNow(int n) {
    if (n != current_) return;
    const bool allowed = steps_.canReadScreen();
    const auto delay = SharingAtLogin::retryDelay(failures_, elapsed(), choices_);
    if (allowed) {
        carryOut(Step::readPassword(), n);
    } else if (role_ == Role::person || !delay) {
        carryOut(Step::attention(Problem::screenUnreadable()), n);
    } else {
        carryOut(Step::tryAgain(*delay), n);
    }
}

void SharingResume::carryOut(const Step& step, int n) {
    // The phase's observer may stop the attempt it is told about: a start or
    // a read then no longer follows.
    if (const auto* share = std::get_if<Step::Share>(&step.value)) {
        setPhase(Phase::starting());
        if (n != current_) return;
        steps_.startSharing(share->password,
                            [weak = weak_from_this(), n](std::optional<sharing::SharingHostFailure> failure) {
                                if (auto self = weak.lock()) self->started(failure, n);
                            });
    } else if (const auto* again = std::get_if<Step::TryAgain>(&step.value)) {
        // Counts unreadable screens and failed starts alike. The delay was chosen before this
        // line, so the first failure is judged with a count of 0 and the second with 1.
        ++failures_;
        setPhase(Phase::waiting());
        steps_.after(again->after, [weak = weak_from_this(), n] {
            if (auto self = weak.lock()) self->tryNow(n);
        });
    } else if (const auto* attention = std::get_if<Step::Attention>(&step.value)) {
        // The attempt's number stays valid here, unlike in hold, so a late password answer can
        // still carry this attempt on.
        setPhase(Phase::attention(attention->problem));
    } else if (auto known = steps_.knownPassword()) {
        // A password already known skips the reading phase.
        decideWith(*known, n);
    } else {
        setPhase(Phase::reading());
        if (n != current_) return;
        steps_.readPassword([weak = weak_from_this(), n](const Delivery& delivery) {
            if (auto self = weak.lock()) self->delivered(delivery, n);
        });
    }
}

void SharingResume::decideWith(const StoredPassword& password, int n) {
    // The screen is checked again, since permission may have changed while the password was being
    // read.
    carryOut(SharingAtLogin::resume(role_, steps_.canReadScreen(), password, failures_, elapsed(), choices_),
             n);
}

void SharingResume::delivered(const Delivery& delivery, int n) {
    if (n != current_) return;
    // A late answer comes after the deadline, when the phase has moved on, so it is judged by the
    // problem on show and by whether sharing already runs. Other answers count only while reading.
    if (std::holds_alternative<Delivery::Late>(delivery.value)) {
        if (!SharingAtLogin::takesLateAnswer(phase_.problem(), steps_.sharing())) return;
    } else if (phase_ != Phase::reading()) {
        return;
    }
    // A save that landed while the read was under way is newer than what
    // the read found.
    decideWith(steps_.knownPassword().value_or(delivery.password()), n);
}

void SharingResume::started(const std::optional<sharing::SharingHostFailure>& failure, int n) {
    // The phase check also drops a second completion of the same start, which the number alone
    // would let through.
    if (n != current_ || phase_ != Phase::starting()) return;
    if (!failure) {
        setPhase(Phase::shared());
        return;
    }
    carryOut(SharingAtLogin::afterFailedStart(*failure, failures_, elapsed(), choices_), n);
}

} // namespace quenmire::tray
