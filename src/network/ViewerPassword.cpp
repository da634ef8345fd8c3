/*
 * Gives a password answer its log name through a visitor with one overload per alternative, so an
 * alternative added without a name here fails to compile.
 */
#include "network/ViewerPassword.h"

namespace quenmire::network {

namespace {

struct CaseName {
    std::string operator()(const ViewerPassword::VNCAuthentication&) const { return "vncAuthentication"; }
    std::string operator()(const ViewerPassword::Open&) const { return "open"; }
    std::string operator()(const ViewerPassword::Refused&) const { return "refused"; }
    std::string operator()(const ViewerPassword::NotSet&) const { return "notSet"; }
};

} // namespace

std::string ViewerPassword::description() const {
    return std::visit(CaseName{}, value);
}

} // namespace quenmire::network
