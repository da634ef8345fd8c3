# Run by `cmake --install`: writes the menu entry and the user unit with the
# installed programs' full paths under the prefix of this install, and
# installs them. Takes QUENMIRE_DIST_SOURCE, QUENMIRE_DIST_BINARY,
# QUENMIRE_BINDIR, QUENMIRE_DATADIR and QUENMIRE_TRAY from the install rules.

set(bin "${CMAKE_INSTALL_PREFIX}/${QUENMIRE_BINDIR}")
# The entry and the unit quote the path; these characters would need escapes
# of their own there.
if(bin MATCHES "[\"`$\\\\%\n]")
  message(FATAL_ERROR "cannot name ${bin} in a desktop entry or a unit: "
                      "choose a prefix without \", `, $, \\ or %")
endif()

# Written in a folder of this install's own: two installs of one build at
# once, into two prefixes, must not install each other's files. (The random
# text is seeded from the system's random source.)
string(RANDOM LENGTH 16 ALPHABET "0123456789abcdef" token)
set(work "${QUENMIRE_DIST_BINARY}/install-${token}")
file(MAKE_DIRECTORY "${work}")

# The menu entry starts the tray, when it was built.
if(QUENMIRE_TRAY)
  set(tray "${bin}/quenmire-tray")
  configure_file("${QUENMIRE_DIST_SOURCE}/com.quenmirelabs.viewer.server.desktop.in"
                 "${work}/com.quenmirelabs.viewer.server.desktop" @ONLY)
  file(INSTALL "${work}/com.quenmirelabs.viewer.server.desktop"
       DESTINATION "${CMAKE_INSTALL_PREFIX}/${QUENMIRE_DATADIR}/applications")
endif()

# The unit in dist/ starts ~/.local/bin/quenmire-server; this one starts the
# server it is installed with.
file(READ "${QUENMIRE_DIST_SOURCE}/quenmire-server.service" unit)
string(REGEX REPLACE "ExecStart=[^\n]*" "ExecStart=\"${bin}/quenmire-server\"" unit "${unit}")
file(WRITE "${work}/quenmire-server.service" "${unit}")
file(INSTALL "${work}/quenmire-server.service" DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/user")
file(REMOVE_RECURSE "${work}")
