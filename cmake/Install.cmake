# Installing Tonesmith as a desktop application (cmake --install) and packaging it (cpack -G DEB).
# The layout under the prefix is fixed: the binary finds its bundle at <exe>/../share/tonesmith/resources.

set(TONESMITH_APP_ID org.tonesmith.Tonesmith)
set(TONESMITH_HOMEPAGE "https://tonesmith.org" CACHE STRING "The project's home page, named in the metainfo and the package")
set(TONESMITH_SCREENSHOT_URL "${TONESMITH_HOMEPAGE}/screenshots" CACHE STRING
    "Where the pictures of docs/ are published, for the metainfo's screenshots")
set(TONESMITH_LICENSE "LicenseRef-proprietary" CACHE STRING "The project's licence as an SPDX expression")
set(TONESMITH_MAINTAINER "The Tonesmith developers <maintainers@tonesmith.org>" CACHE STRING "The package's maintainer")
set(TONESMITH_RELEASE_DATE 2026-12-14)
set(TONESMITH_RELEASE_DATE_RFC2822 "Mon, 14 Dec 2026 12:00:00 +0000")  # the same day, as a Debian changelog writes it

set(TS_DIST ${CMAKE_SOURCE_DIR}/dist)
set(TS_DIST_OUT ${CMAKE_BINARY_DIR}/dist)
configure_file(${TS_DIST}/${TONESMITH_APP_ID}.metainfo.xml.in ${TS_DIST_OUT}/${TONESMITH_APP_ID}.metainfo.xml @ONLY)
configure_file(${TS_DIST}/changelog.in ${TS_DIST_OUT}/changelog @ONLY)
# Manual pages and changelogs are installed compressed, as Debian expects; -n keeps the file the
# same on every run.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TS_DIST}/tonesmith.1)
foreach(doc ${TS_DIST}/tonesmith.1 ${TS_DIST_OUT}/changelog)
  get_filename_component(name ${doc} NAME)
  execute_process(COMMAND gzip -9 -n -c ${doc} OUTPUT_FILE ${TS_DIST_OUT}/${name}.gz RESULT_VARIABLE TS_GZIP_RESULT)
  if(NOT TS_GZIP_RESULT EQUAL 0)
    message(FATAL_ERROR "cannot compress ${doc}: ${TS_GZIP_RESULT}")
  endif()
endforeach()

install(TARGETS tonesmith RUNTIME DESTINATION bin)
# The modules the binary loads on first use, in the package's private library folder (found as
# <exe>/../lib/tonesmith/modules); not executables, so not executable files. One level below
# lib/tonesmith, so the package does not run ldconfig for what is no shared library of the system.
install(TARGETS ${TS_LOADABLES} LIBRARY DESTINATION lib/tonesmith/modules
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/ DESTINATION share/tonesmith/resources)
install(FILES ${TS_DIST}/${TONESMITH_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${TS_DIST_OUT}/${TONESMITH_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${TS_DIST_OUT}/tonesmith.1.gz DESTINATION share/man/man1)
# A native package's changelog and the machine-readable copyright, where Debian looks for them.
install(FILES ${TS_DIST}/copyright ${TS_DIST_OUT}/changelog.gz DESTINATION share/doc/tonesmith)
foreach(size 16 24 32 48 64 128 256 512)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/AppIcon-${size}.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME ${TONESMITH_APP_ID}.png)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tonesmith)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tonesmith developers")
set(CPACK_PACKAGE_CONTACT "${TONESMITH_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ringtone and text tone maker")
# Lines of the long description stay within 80 columns with the control file's leading space.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Tonesmith turns a stretch of a song into a ringtone or a text tone:\n"
    "pick a song, set the start and the end on its waveform, fade it in and\n"
    "out, preview it and save it as a tagged AAC .m4r file. Tones can also be\n"
    "recorded with the microphone, and made from the command line with\n"
    "tonesmith make.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TONESMITH_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TONESMITH_HOMEPAGE}")
# The libraries' packages come from the links of the binary and its modules (dpkg-shlibdeps); pango needs a font to draw
# any text, which no library link names.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
include(CPack)
