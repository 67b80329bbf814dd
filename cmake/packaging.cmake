# The Debian package of the program, built with CPack from the same install rules that
# `cmake --install` uses: in a release build tree, `cpack -G DEB` writes
# corvane_<version>-<revision>_<arch>.deb (packaging/deb/check builds, checks, installs and
# removes it). Debian's own files (changelog, copyright, manual page) install with the rest,
# so an install under a prefix gets them too.

set(CORVANE_DEB_MAINTAINER "The Corvane developers <developers@corvane.app>"
    CACHE STRING "The Maintainer field of the Debian package and its changelog")
# The packaging revision: raise it for a new package of the same program version.
set(CORVANE_DEB_REVISION 1 CACHE STRING "The Debian revision of the package")
set(CORVANE_DEB_VERSION ${PROJECT_VERSION}-${CORVANE_DEB_REVISION})

# Debian wants the changelog and the manual page compressed, without a name or a time in the
# gzip header, so that the same input gives the same bytes.
find_program(CORVANE_GZIP gzip REQUIRED)
configure_file(${PROJECT_SOURCE_DIR}/packaging/deb/changelog.in ${PROJECT_BINARY_DIR}/deb/changelog.Debian @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/deb/corvane.1 ${PROJECT_BINARY_DIR}/deb/corvane.1 @ONLY)
set(corvane_deb_compressed)
foreach(name changelog.Debian corvane.1)
    add_custom_command(
        OUTPUT ${PROJECT_BINARY_DIR}/deb/${name}.gz
        COMMAND ${CORVANE_GZIP} -9nkf ${PROJECT_BINARY_DIR}/deb/${name}
        DEPENDS ${PROJECT_BINARY_DIR}/deb/${name}
        VERBATIM)
    list(APPEND corvane_deb_compressed ${PROJECT_BINARY_DIR}/deb/${name}.gz)
endforeach()
add_custom_target(corvane_deb_docs ALL DEPENDS ${corvane_deb_compressed})

install(FILES ${PROJECT_BINARY_DIR}/deb/changelog.Debian.gz ${PROJECT_SOURCE_DIR}/packaging/deb/copyright
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_BINARY_DIR}/deb/corvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/deb/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME corvane)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Corvane developers")
set(CPACK_PACKAGE_CONTACT ${CORVANE_DEB_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CORVANE_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CORVANE_DEB_REVISION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The synopsis, then the long text; CPack indents its lines and marks the empty one.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop hub that keeps web apps open in workspaces")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Corvane keeps mail, chat and team tools, or any web address, open side by
side in one window, grouped into workspaces.

Each service runs in its own webview with its own cookies and login data, so
two accounts of the same service can stay signed in at once. Services you
leave are parked and later hibernated, so the hub costs little more than the
pages you look at.")
# dpkg-shlibdeps works the dependencies out from the libraries the program links: GTK,
# WebKitGTK (with its web and network processes), the tray indicator library, ICU, Brotli.
# Nothing else is needed at run time: the page is compiled into the program, the tray falls
# back to an X11 icon without a panel, and the session bus, the notification service and the
# default browser are the desktop's, not the program's, to bring.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Control files with the modes that dpkg and lintian expect (0644, scripts 0755).
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
