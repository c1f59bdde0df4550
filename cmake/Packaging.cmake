# Debian package of the installed program: cpack -G DEB (in the build folder).
set(CPACK_PACKAGE_NAME quillmere)
set(CPACK_PACKAGE_VENDOR "The Quillmere developers")
set(CPACK_PACKAGE_CONTACT "The Quillmere developers <maintainers@quillmere.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "offline Bengali-to-English dictionary")
set(CPACK_PACKAGE_DESCRIPTION "\
Quillmere looks up Bengali words and shows their pronunciation and English
meaning, without a network connection. Typing the beginning of a word jumps to
the first headword that starts with it, a search finds an English or Bengali
fragment in every entry, and new words are sorted into the dictionary. A
speaker button says the headword in Bengali and its meaning in English, and a
keyboard shortcut bound to quillmere --popup looks up the word selected in
any other program.

The whole dictionary is one plain text file. The menu entry starts the program
in ~/.local/share/quillmere, where a copy of the bundled sample dictionary is
placed on the first start.

The command quillmere-dict looks words up from a terminal, imports StarDict,
dictd and TAB-separated dictionaries into the file, exports it for StarDict
programs, and checks it after a hand edit.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_QUILLMERE_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/strip.cmake)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Libraries from dpkg-shlibdeps; besides them, what is only loaded at run time:
# the SVG image and icon plugins (window icon, tick pictures), Bengali glyphs,
# espeak-ng's voices, and Tesseract's Bengali model.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, fonts-noto-core, espeak-ng-data, tesseract-ocr-ben")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# No Homepage field: the project has no web site; the source tree is where it
# is published.

# The package's documents: the DEP-5 copyright and the Debian changelog, whose
# newest entry must be this package's version.
set(_debian ${PROJECT_SOURCE_DIR}/cmake/debian)
file(STRINGS ${_debian}/changelog _newest LIMIT_COUNT 1)
set(_version "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
if(NOT _newest MATCHES "^quillmere \\(${_version}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog: the newest entry is not ${_version}: ${_newest}")
endif()
install(FILES ${_debian}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillmere)
install(FILES ${_debian}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME quillmere)
quillmere_gzip(${_debian}/changelog ${PROJECT_BINARY_DIR}/changelog.Debian.gz)
install(FILES ${PROJECT_BINARY_DIR}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillmere)

include(CPack)
