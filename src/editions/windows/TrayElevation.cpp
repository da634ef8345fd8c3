/*
 * Chooses from the process's token whether the tray app runs, exits or restarts without
 * administrator rights, and words the result of that restart. decide() comes first;
 * relaunchOutcome() serves the case where it asked for a relaunch.
 */
#include "editions/windows/TrayElevation.h"

namespace quenmire::windows::TrayElevation {

Decision decide(Token token, bool relaunched) {
    switch (token) {
    case Token::system:
        return {Decision::Exit{"not starting the notification-area app as the system account; the Quenmire "
                               "Server service shares this screen on this PC, so this app leaves it to the "
                               "service"}};
    case Token::full:
        // A relaunched process that still has full rights stops here; asking for another relaunch
        // could go on without end.
        if (relaunched)
            return {Decision::Exit{
                "the notification-area app was asked to restart without administrator rights but still has "
                "them; not starting it elevated (a viewer must not reach windows that ask for administrator "
                "rights). Start Quenmire Server yourself, without Run as administrator."}};
        return {Decision::RelaunchUnelevated{
            "started with administrator rights; restarting the notification-area app without them, in your "
            "session, so a viewer's keyboard and mouse cannot reach windows that ask for administrator "
            "rights"}};
    // Neither token is treated as elevated, so the app runs whether or not it was relaunched.
    case Token::limited:
    case Token::defaultToken:
        break;
    }
    return {Decision::Run{}};
}

std::string relaunchOutcome(const std::optional<std::string>& failure, bool startsAtSignIn) {
    // An absent failure means the restart worked.
    if (!failure) return "restarted the notification-area app without administrator rights";
    return "could not restart the notification-area app without administrator rights (" + *failure +
           "); start Quenmire Server from the Start menu" +
           (startsAtSignIn ? ", or it starts at the next sign-in" : "");
}

} // namespace quenmire::windows::TrayElevation
