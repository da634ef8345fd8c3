#pragma once

namespace quenmire::tray {

// The colours the panel's rules speak of, by role; the views turn them into
// the desktop's colours (light or dark, with more contrast when asked).
// `primary` is also the tray's own text colour, for the symbols drawn like
// the other icons beside them.
enum class Tone { primary, secondary, tertiary, white, accent, red, orange };

} // namespace quenmire::tray
