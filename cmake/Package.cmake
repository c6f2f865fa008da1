# The Debian packages, made by CPack from the install rules
# (scripts/package.sh): two from one build, each from its install
# component. hvx holds the command line, its manual page and completion and
# depends on no Qt package; halvex holds the window and the desktop files.
include(GNUInstallDirs)
set(generated ${PROJECT_BINARY_DIR}/package)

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

# The changelog's date is the release date in the form Debian's tools read.
execute_process(
  COMMAND date -u -R -d "${HALVEX_RELEASE_DATE}"
  OUTPUT_VARIABLE HALVEX_RELEASE_DATE_RFC2822
  OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
configure_file(${PROJECT_SOURCE_DIR}/data/changelog.in ${generated}/changelog @ONLY)

# The copyright file is in Debian's machine-readable format: a field's
# value continues on lines that start with a space, an empty line of it is
# written ".", and a line of its own would end the field or the paragraph.
function(halvex_copyright_lines out value)
  string(REGEX REPLACE "\n+$" "" value "${value}")
  string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" value "${value}")
  string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" value "${value}")
  string(REPLACE "\n" "\n " value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
foreach(setting HALVEX_MAINTAINER HALVEX_WEB_SITE HALVEX_COPYRIGHT)
  halvex_copyright_lines(COPYRIGHT_${setting} "${${setting}}")
endforeach()
# The license's name is the first line of two fields and the name that ties
# them: it has no room for a second line.
if(HALVEX_LICENSE MATCHES "\n")
  message(FATAL_ERROR "HALVEX_LICENSE must be one line (an SPDX expression): '${HALVEX_LICENSE}'")
endif()
# The license text when one is given; every line of it continues the field.
if(HALVEX_LICENSE_FILE)
  file(READ "${HALVEX_LICENSE_FILE}" license_text)
  halvex_copyright_lines(license_text "${license_text}")
  set(HALVEX_LICENSE_TEXT " ${license_text}")
else()
  set(HALVEX_LICENSE_TEXT " All rights reserved by the copyright holder.")
endif()
configure_file(${PROJECT_SOURCE_DIR}/data/copyright.in ${generated}/copyright @ONLY)

# Debian's place for these, in each package, named after the package.
foreach(package IN ITEMS hvx halvex)
  install(FILES ${generated}/copyright ${generated}/changelog
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${package})
endforeach()

# One package per component. The settings above are halvex's; hvx's differ
# in name, section, dependencies and description.
set(CPACK_DEB_COMPONENT_INSTALL ON)
if(HALVEX_GUI)
  set(CPACK_COMPONENTS_ALL hvx halvex)
else()
  set(CPACK_COMPONENTS_ALL hvx)
endif()
set(CPACK_DEBIAN_HALVEX_PACKAGE_NAME halvex)
# The window opens ICU for the names of characters and languages, which
# dpkg-shlibdeps cannot see.
string(REGEX MATCH "^[0-9]+" icu_major "${ICU_icu-uc_VERSION}")
set(CPACK_DEBIAN_HALVEX_PACKAGE_DEPENDS "fonts-liberation, libicu${icu_major}")
set(CPACK_DEBIAN_HALVEX_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_HVX_PACKAGE_NAME hvx)
set(CPACK_DEBIAN_HVX_PACKAGE_SECTION utils)
# Only what dpkg-shlibdeps finds: the C library. ICU names characters in
# messages when it is there; hvx opens it then and does without.
set(CPACK_DEBIAN_HVX_PACKAGE_DEPENDS "")
set(CPACK_DEBIAN_HVX_PACKAGE_RECOMMENDS "libicu${icu_major}")
set(CPACK_DEBIAN_HVX_DESCRIPTION "hvx gives Halvex's three transforms and its version reader to the command line.
Method 1 writes every character as two hexadecimal digits and reads them
back, Method 2 mirrors every character so that applying it again restores
the text, exactly as the Halvex window does; the version reader prints the
version information of ELF and PE program files. hvx reads files of any
size in chunks, works as a filter and needs no display and no Qt.")

# Debian compresses manual pages and the changelog; the install rules keep
# them plain, as other programs' do.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageStaging.cmake)

include(CPack)
