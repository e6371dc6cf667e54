# Install rules and packages. The version comes from the project() line alone.
#
#   Linux:   cmake --install build --prefix DIR   bin/swfpull, the manual page and the docs
#            cmake --build build --target package  build/swfpull_<version>_<arch>.deb
#   Windows: cmake --build build-win64 --target package
#                                                  build-win64/swfpull-<version>-win64.zip
#
# The packages are reproducible: the same source gives the same bytes, wherever and
# whenever it is built. Their time stamps are the date of the CHANGELOG's latest entry
# (SOURCE_DATE_EPOCH, which CPack honours), and once CPack has written a package,
# package-normalise.cmake writes it again with fixed modes and no owner but root.

# swf_changelog_epoch(VAR): the seconds since 1970 of the date that closes the CHANGELOG's
# latest entry (" -- name <mail>  Mon, 14 Dec 2026 12:00:00 +0000").
function(swf_changelog_epoch var)
  set(changelog ${PROJECT_SOURCE_DIR}/CHANGELOG)
  file(STRINGS ${changelog} trailer REGEX "^ -- .*>  " LIMIT_COUNT 1)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  if(NOT trailer MATCHES ">  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ([0-9]+):([0-9]+):([0-9]+) ([-+])([0-9][0-9])([0-9][0-9])$")
    message(FATAL_ERROR "CHANGELOG: no date in its latest entry's trailer line: '${trailer}'")
  endif()
  set(day ${CMAKE_MATCH_1})
  list(FIND months ${CMAKE_MATCH_2} month)
  set(year ${CMAKE_MATCH_3})
  math(EXPR seconds "${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6}")
  math(EXPR offset "${CMAKE_MATCH_7}(1${CMAKE_MATCH_8} * 3600 + 1${CMAKE_MATCH_9} * 60 - 366000)")
  # Days since 1970-01-01 of a date in the proleptic Gregorian calendar, in years that
  # begin in March so that the leap day comes last.
  if(month LESS 2)
    math(EXPR year "${year} - 1")
    math(EXPR month "${month} + 10")
  else()
    math(EXPR month "${month} - 2")
  endif()
  math(EXPR days "${year} * 365 + ${year} / 4 - ${year} / 100 + ${year} / 400 + (153 * ${month} + 2) / 5 + ${day} - 1 - 719468")
  math(EXPR epoch "${days} * 86400 + ${seconds} - ${offset}")
  set(${var} ${epoch} PARENT_SCOPE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
endfunction()
swf_changelog_epoch(SWF_SOURCE_DATE_EPOCH)

# Folders the install rules make get these modes, whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Writes a copy of a text file with CR LF line ends, for the Windows zip; the copy is
# made again whenever the source changes.
function(swf_copy_with_crlf source target)
  file(READ "${source}" text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${target}" "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
endfunction()

# Compresses a file for a Debian package: gzip -9n stores neither the name nor the time,
# so the same source gives the same bytes.
function(swf_gzip source target)
  get_filename_component(copy "${target}" NAME_WLE)
  get_filename_component(folder "${target}" DIRECTORY)
  add_custom_command(OUTPUT "${target}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${folder}"
    COMMAND ${CMAKE_COMMAND} -E copy "${source}" "${folder}/${copy}"
    COMMAND gzip -9nf "${folder}/${copy}"
    DEPENDS "${source}"
    VERBATIM)
endfunction()

if(WIN32)
  # One folder holding the program, the command file that runs it with /any in its own
  # folder (a second thing to double-click, which finds every projector's movie), and two
  # texts: a short guide for Windows users and the license. Notepad shows the texts right,
  # and cmd reads the command file's labels right, only with CR LF line ends.
  set(SWF_WIN_TEXTS ${CMAKE_BINARY_DIR}/package-texts)
  set(SWF_WIN_CMD "Extract every movie here.cmd")
  swf_copy_with_crlf(${PROJECT_SOURCE_DIR}/doc/README-windows.txt ${SWF_WIN_TEXTS}/README.txt)
  swf_copy_with_crlf(${PROJECT_SOURCE_DIR}/LICENSE ${SWF_WIN_TEXTS}/LICENSE.txt)
  swf_copy_with_crlf("${PROJECT_SOURCE_DIR}/src/windows/${SWF_WIN_CMD}" "${SWF_WIN_TEXTS}/${SWF_WIN_CMD}")
  install(TARGETS swfpull RUNTIME DESTINATION .)
  install(FILES ${SWF_WIN_TEXTS}/README.txt ${SWF_WIN_TEXTS}/LICENSE.txt
                "${SWF_WIN_TEXTS}/${SWF_WIN_CMD}" DESTINATION .)
else()
  include(GNUInstallDirs)
  # The Debian changelog is named changelog.gz in a native package; the license is the
  # package's copyright file.
  set(SWF_DOCS ${CMAKE_BINARY_DIR}/package-docs)
  swf_gzip(${PROJECT_SOURCE_DIR}/doc/swfpull.1 ${SWF_DOCS}/swfpull.1.gz)
  swf_gzip(${PROJECT_SOURCE_DIR}/CHANGELOG ${SWF_DOCS}/changelog.gz)
  add_custom_target(swf_package_docs ALL
    DEPENDS ${SWF_DOCS}/swfpull.1.gz ${SWF_DOCS}/changelog.gz)

  install(TARGETS swfpull RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${SWF_DOCS}/swfpull.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${SWF_DOCS}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
endif()

set(CPACK_PACKAGE_NAME swfpull)
set(CPACK_PACKAGE_VENDOR "the swfpull authors")
set(CPACK_PACKAGE_CONTACT "swfpull authors <swfpull@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "pull Flash movies (SWF data) out of Windows executables")
# The long description, as Debian shows it: lines under 80 columns, paragraphs apart.
set(CPACK_PACKAGE_DESCRIPTION [=[
swfpull rescues the movie from Flash projectors, the Windows programs that
old Flash authoring tools made with a movie inside, and says what each movie
is (stage size, frame rate, frame count, ActionScript 3). It has two ways in.

Named files and folders (swfpull [OPTIONS] PATH...) go to the command line:
it finds the movie of any projector, compressed or not, writes it beside its
executable (or into a folder given with -o), optionally uncompressed,
prints one line or one JSON object per executable, and sets its exit status
for scripts. It writes no report unless --report names a file.

Run in a folder with no argument, or with /l:, /flash5 or /any, it works as
it always has: it takes every .exe there, finds the movie (by scanning for an
uncompressed one, at a given offset, at the place Flash Player 5 projectors
keep it, or, with /any, as any projector keeps it), writes it to a .swf file
of the same name, and logs every line to the console and to Report.txt.

Either way, an existing .swf file is only ever replaced by a whole new movie.]=])
set(CPACK_STRIP_FILES ON)
# Read by cpack: the time stamps (cpack-options.cmake), and the step that writes each
# package again (package-normalise.cmake).
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack-options.cmake)
set(CPACK_SWF_SOURCE_DATE_EPOCH ${SWF_SOURCE_DATE_EPOCH})
set(CPACK_SWF_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package-normalise.cmake)

if(WIN32)
  # swfpull-<version>-win64.zip, holding the folder of the same name.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # Depends comes from the libraries the stripped binary links (dpkg-shlibdeps).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

include(CPack)
