# The .deb, made by CPack as Debian wants it: a copyright file and a changelog, the manual page
# compressed, the program stripped and linked against the system's libraries. Made only when
# a maintainer is named: a package never ships with a placeholder.
set(MKZOTIDX_MAINTAINER "" CACHE STRING
    "Maintainer of the .deb, as 'Name <address>'; no package is configured without one")
if(MKZOTIDX_MAINTAINER STREQUAL "")
  message(STATUS "No package: set MKZOTIDX_MAINTAINER='Name <address>' to make the .deb")
  return()
endif()
# The name goes into CMake's own files, the control file and the changelog: a quote, a
# backslash, a dollar or a semicolon would be read as CMake's syntax, and a line end would end
# the control field.
if(NOT MKZOTIDX_MAINTAINER MATCHES "^[^\"\\$;<>\n]+ <[^\"\\$;<> \n]+>$")
  message(FATAL_ERROR "MKZOTIDX_MAINTAINER must be 'Name <address>', with no double quote, "
                      "backslash, dollar sign, semicolon or line end: '${MKZOTIDX_MAINTAINER}'")
endif()
if(MKZOTIDX_STATIC)
  message(WARNING "Debian takes no statically linked program: package a build configured "
                  "with -DMKZOTIDX_STATIC=OFF (packaging/build-deb does)")
endif()

# The package's changelog is its version's history. Its newest entry is this version's, its
# first line made from it: UNRELEASED between releases, unstable for a release. The older
# entries name their own versions.
file(STRINGS packaging/changelog.in newest_entry LIMIT_COUNT 1)
if(NOT newest_entry MATCHES "^mkzotidx \\(@MKZOTIDX_VERSION@\\) @MKZOTIDX_DISTRIBUTION@")
  message(FATAL_ERROR "packaging/changelog.in does not begin with "
                      "'mkzotidx (@MKZOTIDX_VERSION@) @MKZOTIDX_DISTRIBUTION@'")
endif()
if(MKZOTIDX_PRERELEASE STREQUAL "")
  set(MKZOTIDX_DISTRIBUTION unstable)
else()
  set(MKZOTIDX_DISTRIBUTION UNRELEASED)
endif()
configure_file(packaging/changelog.in debian/changelog @ONLY)

# The licence in the machine-readable form, each line indented and an empty one written " .".
file(STRINGS LICENSE license_lines)
list(REMOVE_AT license_lines 0 1 2 3)  # the title and the copyright line
set(license_text "")
foreach(line IN LISTS license_lines)
  if(line STREQUAL "")
    string(APPEND license_text " .\n")
  else()
    string(APPEND license_text " ${line}\n")
  endif()
endforeach()
configure_file(packaging/copyright.in debian/copyright @ONLY)

find_program(MKZOTIDX_GZIP gzip REQUIRED)
# As Debian's nostrip asks: the program keeps its symbols and no debug symbol package is made.
option(MKZOTIDX_PACKAGE_STRIP "Strip the packaged program, keeping its symbols apart" ON)

set(CPACK_PACKAGE_NAME mkzotidx)
set(CPACK_PACKAGE_VERSION "${MKZOTIDX_VERSION}")
set(CPACK_PACKAGE_CONTACT "${MKZOTIDX_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "build the lookup index of a Shift-JIS reference manual")
set(CPACK_PACKAGE_DESCRIPTION
    "mkzotidx reads the reference manual ZOTK41.MAN, a Shift-JIS text file in
the directory named by the environment variable MAN, and writes its lookup
index ZOTKMAN.IDX beside it: one line per headword, sorted by headword, with
the first and last line of the manual page that documents it and a one-line
summary. Run it after every edit of the manual so that the program that looks
headwords up finds them again.

With --check it reads the manual the same way but writes nothing, and lists
what the index would lose or hide (headwords or summaries cut, entry blocks
not recognised, the same headword on two pages), one line each in the form
compilers use, FILE:LINE:COLUMN: warning: TEXT [KIND], so that an editor can
jump to it; a last line says when the index is out of date. Kinds of
findings can be left out, and so can those a baseline file accepts, so that
its exit status can stop a commit hook.

Its messages are Japanese, in UTF-8 in a UTF-8 locale and in Shift-JIS
otherwise.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Run on the staged files, before they are packed.
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/debian_files.cmake")
set(CPACK_MKZOTIDX_DEBIAN_DIR "${PROJECT_BINARY_DIR}/debian")
set(CPACK_MKZOTIDX_GZIP "${MKZOTIDX_GZIP}")
set(CPACK_MKZOTIDX_STRIP "${CMAKE_STRIP}")
set(CPACK_MKZOTIDX_OBJCOPY "${CMAKE_OBJCOPY}")
set(CPACK_MKZOTIDX_READELF "${CMAKE_READELF}")
set(CPACK_MKZOTIDX_STRIP_PROGRAM "${MKZOTIDX_PACKAGE_STRIP}")
set(CPACK_MKZOTIDX_NEWS "${PROJECT_SOURCE_DIR}/NEWS")
set(CPACK_MKZOTIDX_MANDIR "${CMAKE_INSTALL_MANDIR}")
# No source package: CPack's would hold the build directories and whatever else lies in the
# tree. A release's source is the tarball of its tag, made with git archive (RELEASING.md).
# CMake makes the package_source target only where this file has its default name.
set(CPACK_SOURCE_OUTPUT_CONFIG_FILE "${PROJECT_BINARY_DIR}/CPackSourceConfig-unused.cmake")
file(REMOVE "${PROJECT_BINARY_DIR}/CPackSourceConfig.cmake")
include(CPack)
