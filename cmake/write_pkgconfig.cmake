# Run at install time (see OndrixInstall.cmake): configures ondrix.pc for the
# prefix of this install and installs it, DESTDIR and manifest included.
set(ONDRIX_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
configure_file("${ONDRIX_PC_TEMPLATE}" "${ONDRIX_PC_FILE}" @ONLY)
file(INSTALL "${ONDRIX_PC_FILE}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${ONDRIX_PC_LIBDIR}/pkgconfig")
