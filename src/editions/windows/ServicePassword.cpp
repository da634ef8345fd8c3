/*
 * Decides whether the service may share the PC, given what was read of its stored password.
 * verdict() maps each kind of reading to the password or a reason for refusal, and Gate::next()
 * turns that into a step, remembering the last reason so that repeated checks do not repeat the
 * log text.
 */
#include "editions/windows/ServicePassword.h"

namespace quenmire::windows::ServicePassword {

// Ends without a full stop because Gate::next() puts it inside a longer message and adds its own.
const char* const howToSet =
    "In Windows PowerShell opened with Run as administrator, from the install folder, first set "
    "$OutputEncoding "
    "= [System.Text.UTF8Encoding]::new($false) (without it every non-ASCII character is sent, and stored, as "
    "'?'), then run: [System.Net.NetworkCredential]::new('', (Read-Host 'Password' "
    "-AsSecureString)).Password | "
    "& '.\\QuenmireServerApp.exe' --set-service-password 2>&1 | ForEach-Object { \"$_\" } and type the "
    "password "
    "at its prompt";
const char* const needsElevation =
    "this needs an elevated prompt (open PowerShell or Command Prompt with Run as administrator)";

Verdict verdict(const Reading& reading) {
    auto refuse = [](std::string reason) { return Verdict{Verdict::Refuse{std::move(reason)}}; };
    const auto& v = reading.value;
    if (const auto* password = std::get_if<Reading::Password>(&v)) {
        // A password that was read but is empty is refused like a missing one.
        if (password->text.empty()) return refuse("the stored service password is empty");
        return {Verdict::Share{password->text}};
    }
    if (const auto* unreadable = std::get_if<Reading::Unreadable>(&v))
        return refuse("the stored service password could not be read (" + unreadable->why + ")");
    if (const auto* notPrivate = std::get_if<Reading::NotPrivate>(&v))
        return refuse("the service password file is not private to SYSTEM and Administrators (" +
                      notPrivate->why + "), so the password in it may have been read; set a new one");
    if (const auto* undecryptable = std::get_if<Reading::Undecryptable>(&v))
        return refuse(
            "the stored service password cannot be decrypted on this PC (" + undecryptable->why +
            "); a password file copied from another PC, or kept in an image of one, cannot be, so set "
            "it again here");
    if (std::holds_alternative<Reading::Missing>(v)) return refuse("no service password is stored");
    // Only NotText is left here; a new kind of reading without its own branch would be given this
    // reason too.
    return refuse("the stored service password is not text");
}

Gate::Step Gate::next(const Reading& reading) {
    Verdict decided = verdict(reading);
    if (auto* share = std::get_if<Verdict::Share>(&decided.value)) {
        // Forgetting the refusal lets the same reason be logged again if the password later
        // becomes unusable.
        lastRefusal.reset();
        return {Step::Share{std::move(share->password)}};
    }
    const std::string& reason = std::get<Verdict::Refuse>(decided.value).reason;
    // An empty lastRefusal equals no string, so the first refusal is logged. The reason includes
    // the reading's detail, so a changed detail is logged as well.
    if (lastRefusal == reason) return {Step::Wait{std::nullopt}};
    lastRefusal = reason;
    return {
        Step::Wait{"not sharing: " + reason +
                   ". Without a password anyone on the network could see and control this PC, so it is not "
                   "shared until one is set. " +
                   howToSet + ". Looking again every " + std::to_string(static_cast<int>(recheckInterval)) +
                   " seconds."}};
}

} // namespace quenmire::windows::ServicePassword
