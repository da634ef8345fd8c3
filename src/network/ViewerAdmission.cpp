/*
 * Turns a password provider's answer into an admission by testing its alternatives in turn, with
 * `notSet` as what is left; no desktop is named here, so the caller must add one to an
 * `Authenticate`.
 */
#include "network/ViewerAdmission.h"

namespace quenmire::network {

ViewerAdmission ViewerAdmission::from(const ViewerPassword& password) {
    if (const auto* ask = std::get_if<ViewerPassword::VNCAuthentication>(&password.value))
        return {Authenticate{ask->authenticator}};
    if (std::holds_alternative<ViewerPassword::Open>(password.value)) return {Authenticate{nullptr}};
    if (std::holds_alternative<ViewerPassword::Refused>(password.value))
        return {Refuse{ViewerPassword::viewerReason}};
    return {Refuse{ViewerPassword::notSetViewerReason}};
}

} // namespace quenmire::network
