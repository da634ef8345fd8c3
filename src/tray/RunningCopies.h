#pragma once

#include "tray/StartupIdentity.h"

#include <functional>

namespace quenmire::tray {

// Other running copies of the tray application and the two requests between
// copies.
//
// Every call may be made from any thread. otherCopies counts the copies of
// the same user other than this one; the two posts hand their request to
// each of them and return once it has been taken, without waiting for it to
// be carried out (a copy that does not take it soon is passed over). A post
// that fails is logged, never thrown. observe is called once; until then
// requests that arrive are dropped.
class RunningCopies {
  public:
    virtual ~RunningCopies() = default;
    virtual int otherCopies() = 0;
    virtual void postHandOver() = 0; // ask the other copies to hand over (quit)
    // Asks the other copies to show their panel, in front, with the
    // startup identity of this copy's launch (which may be empty).
    virtual void postShowPanel(const StartupIdentity& from) = 0;
    // Requests from other copies of the same user only; callbacks may run
    // on any thread. A show request's identity is empty where the asking
    // copy sent none, or one that StartupIdentity::checked refuses.
    virtual void observe(std::function<void()> onHandOver,
                         std::function<void(const StartupIdentity&)> onShowPanel) = 0;
};

} // namespace quenmire::tray
