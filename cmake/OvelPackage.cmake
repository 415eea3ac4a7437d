# The Debian package (scripts/package): ovel_<version>_<arch>.deb with the
# program, the relay under libexec/ovel, the desktop entry, the icon and the
# AppStream metainfo. Its dependencies are read off the binaries, plus what
# Ovel loads beside them: the Wayland platform and the SVG reader for icons.
install(FILES ${PROJECT_SOURCE_DIR}/Ovel/resources/ovel.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo RENAME io.github.ovel.Ovel.metainfo.xml)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ovel)
set(CPACK_PACKAGE_VENDOR Ovel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Keeps your Claude Code plan limits in view")
set(CPACK_PACKAGE_DESCRIPTION
    "Ovel reads how much of your Claude Code plan's session and week you have used, keeps a history of it and tells you whether to speed up or ease off so as to land on the limit just as it resets. It lives in the system tray.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Ovel developers <ovel@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Newer releases keep the SVG plugins in a package of their own.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-wayland, qt6-svg-plugins | libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
