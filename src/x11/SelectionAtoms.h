#pragma once

#include <X11/Xlib.h>

namespace quenmire::x11 {

// The atoms that carrying text through an X selection needs, interned once
// per connection.
struct SelectionAtoms {
    Atom clipboard = None;
    Atom targets = None;
    Atom utf8String = None;
    Atom string = None;
    Atom incr = None;
    Atom atom = None;
    // The property on the reader's window that a selection's owner writes
    // into.
    Atom transfer = None;

    static SelectionAtoms intern(Display* display);
};

} // namespace quenmire::x11
