/*
 * Looks up five atoms by name in one request and takes the other two, STRING and ATOM, from those
 * the protocol predefines.
 */
#include "x11/SelectionAtoms.h"

#include <X11/Xatom.h>

#include <array>

namespace quenmire::x11 {

SelectionAtoms SelectionAtoms::intern(Display* display) {
    std::array<char*, 5> names = {const_cast<char*>("CLIPBOARD"), const_cast<char*>("TARGETS"),
                                  const_cast<char*>("UTF8_STRING"), const_cast<char*>("INCR"),
                                  const_cast<char*>("QUENMIRE_SELECTION")};
    std::array<Atom, 5> atoms{};
    // Results come in the order of `names`, which the indexes below rely on; False creates missing
    // atoms.
    XInternAtoms(display, names.data(), static_cast<int>(names.size()), False, atoms.data());
    SelectionAtoms result;
    result.clipboard = atoms[0];
    result.targets = atoms[1];
    result.utf8String = atoms[2];
    result.incr = atoms[3];
    result.transfer = atoms[4];
    result.string = XA_STRING;
    result.atom = XA_ATOM;
    return result;
}

} // namespace quenmire::x11
