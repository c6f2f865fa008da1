# The Debian package, made by CPack from the install rules (scripts/package.sh).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME halvex)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "${HALVEX_COMPANY_NAME}")
set(CPACK_PACKAGE_CONTACT "${HALVEX_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "disguise a text and restore it")
set(CPACK_PACKAGE_INSTALL_DIRECTORY halvex)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${HALVEX_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${HALVEX_WEB_SITE}")
# The libraries' packages come from dpkg-shlibdeps; the window's fonts
# ("Courier New" and "MS Sans Serif" are served by Liberation) are no
# library and have to be named.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation")
# What a desktop session wants beside: the window native on Wayland, the
# opener of the About box's links, and the GTK theme through which a GNOME
# desktop gives a Qt program its own file chooser.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, xdg-utils, qt6-gtk-platformtheme")
# The long text under the summary line; CPack indents it.
set(CPACK_PACKAGE_DESCRIPTION "Halvex is a small desktop utility that disguises a text and restores it.
Type, paste or open a text in its editor and apply one of three whole-text
transforms: Method 1 writes every character as two hexadecimal digits and
reads them back, Method 2 mirrors every character so that applying it again
restores the text. Texts are saved as RTF documents (.hvx) that word
processors open too.")

# Debian compresses manual pages and the changelog; the install rules keep
# them plain, as other programs' do.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageStaging.cmake)

include(CPack)
