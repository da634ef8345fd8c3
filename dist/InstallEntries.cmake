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

# The menu entry starts the tray, when it was built.
if(QUENMIRE_TRAY)
  set(tray "${bin}/quenmire-tray")
  configure_file("${QUENMIRE_DIST_SOURCE}/com.quenmirelabs.viewer.server.desktop.in"
                 "${QUENMIRE_DIST_BINARY}/com.quenmirelabs.viewer.server.desktop" @ONLY)
  file(INSTALL "${QUENMIRE_DIST_BINARY}/com.quenmirelabs.viewer.server.desktop"
       DESTINATION "${CMAKE_INSTALL_PREFIX}/${QUENMIRE_DATADIR}/applications")
endif()

# The unit in dist/ starts ~/.local/bin/quenmire-server; this one starts the
# server it is installed with.
file(READ "${QUENMIRE_DIST_SOURCE}/quenmire-server.service" unit)
string(REGEX REPLACE "ExecStart=[^\n]*" "ExecStart=\"${bin}/quenmire-server\"" unit "${unit}")
file(WRITE "${QUENMIRE_DIST_BINARY}/quenmire-server.service" "${unit}")
file(INSTALL "${QUENMIRE_DIST_BINARY}/quenmire-server.service"
     DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/user")
