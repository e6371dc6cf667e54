# The core's sources: everything but the entry point. The program, the tests and the
# fuzzers all build from this one list, so that no file is missing from one of them.
set(SWFPULL_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../src/UTypes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../src/bytefile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../src/cli.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../src/extract.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../src/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../src/movie.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../src/scan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../src/platform/cmdline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../src/platform/platform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../src/platform/unicode.cpp)
if(WIN32)
  list(APPEND SWFPULL_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/../src/platform/win32.cpp)
else()
  list(APPEND SWFPULL_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/../src/platform/posix.cpp)
endif()

# zlib inflates compressed movies: the system's shared library on Linux, and linked into
# the Windows program, which then needs no DLL beyond Windows' own.
if(WIN32)
  set(ZLIB_USE_STATIC_LIBS ON)
endif()
find_package(ZLIB REQUIRED)

# CLI11 reads the command line and nlohmann/json writes JSON: Debian's header-only
# packages (libcli11-dev, nlohmann-json3-dev) serve both builds. The Windows build must not
# search the system's include folder as a whole, so their two folders are copied into the
# build tree, which the core's targets add as a system folder (no warnings of ours there).
set(SWFPULL_THIRD_PARTY_INCLUDE ${CMAKE_BINARY_DIR}/third-party/include)
foreach(header CLI/CLI.hpp nlohmann/json.hpp)
  get_filename_component(folder ${header} DIRECTORY)
  string(MAKE_C_IDENTIFIER "SWFPULL_${folder}_DIR" variable)
  find_path(${variable} ${header} PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT ${variable})
    message(FATAL_ERROR "${header} not found: install libcli11-dev and nlohmann-json3-dev")
  endif()
  file(COPY ${${variable}}/${folder} DESTINATION ${SWFPULL_THIRD_PARTY_INCLUDE})
endforeach()
