# The desktop program's Debian package: `cpack -G DEB` in the build folder makes
# pictavia_<version>-1_<arch>.deb from what the "program" component installs (the programs,
# their language files, the desktop entry, the AppStream file and the icon). The community site
# installs as a component of its own and is not part of it.

set(CPACK_PACKAGE_NAME pictavia)
set(CPACK_PACKAGE_VENDOR "The Pictavia developers")
set(CPACK_PACKAGE_CONTACT "The Pictavia developers <support@pictavia.example.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://pictavia.example.org/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turns a picture into a jigsaw puzzle played in a web browser")
# The long description in lines of Debian's width; an empty line starts a paragraph.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Pictavia cuts a photo or any other picture into a jigsaw puzzle that anyone\n"
  "can play in a web browser: a preview, one JPEG file per piece and a\n"
  "self-contained page. Puzzles can be shared on a community web site.\n"
  "\n"
  "This package holds the desktop program and pictavia-cli, which makes\n"
  "puzzles from the command line.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Stripped programs: the package is for users; a third of the size without the debug sections.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link come from dpkg-shlibdeps. Loaded at run time, so not seen by
# it: libheif (HEIC pictures), Qt's platform plugins (a window on X11 and Wayland) and image
# format plugins (WebP, TIFF).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libheif1, qt6-qpa-plugins, qt6-image-formats-plugins")
# Opening a puzzle in the browser goes through xdg-open; the caption drawn on a puzzle needs a
# font; Qt's own dialogs speak the chosen language with Qt's translations.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, fonts-dejavu-core, qt6-translations-l10n")

# Checks made when cpack runs, not when the project is configured.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/PackageChecks.cmake)

include(CPack)
