#pragma once

#include "network/RfbListener.h"
#include "network/ViewerAdmission.h"
#include "rfb/ServedDesktop.h"
#include "rfb/VNCAuthenticator.h"

#include <memory>

namespace TestSupport {

// The admission of an owner with one desktop that never changes: every
// local viewer is let in with `authenticator` (none: no password) and
// served `desktop`.
inline quenmire::network::RfbListener::AdmissionCheck
fixedAdmission(std::shared_ptr<const quenmire::rfb::VNCAuthenticator> authenticator,
               quenmire::rfb::ServedDesktop desktop) {
    return [authenticator = std::move(authenticator), desktop = std::move(desktop)] {
        return quenmire::network::ViewerAdmission{
            quenmire::network::ViewerAdmission::Authenticate{authenticator, desktop}};
    };
}

} // namespace TestSupport
