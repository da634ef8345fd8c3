#pragma once

namespace quenmire::windows::WindowsEventSecurity {

// The security descriptor (SDDL) the service gives the named events it
// shares with its session worker: owned by and open to SYSTEM, the service's
// own account, and Administrators only, so that no other program in any
// session can signal a stop or ask for Ctrl+Alt+Del.
inline constexpr const char* serviceAndAdministrators = "O:SYD:P(A;;GA;;;SY)(A;;GA;;;BA)";

} // namespace quenmire::windows::WindowsEventSecurity
