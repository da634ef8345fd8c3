#pragma once

#include "LibVNCViewer.h"

#include <vector>

namespace ProgramTests {

// The built-in test picture: eight colour bars (white, yellow, cyan, green,
// magenta, red, blue, near black) with a white band that sweeps across them.
namespace ColourBars {

// The columns at which the band may start in `picture` (several where the
// band lies on the white bar, which it cannot be told apart from); empty
// when the picture is not the colour bars with the band somewhere.
std::vector<int> bandStarts(const Picture& picture);

} // namespace ColourBars

} // namespace ProgramTests
