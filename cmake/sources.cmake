# The core's sources: everything but the entry point. The program, the tests and the
# fuzzers all build from this one list, so that no file is missing from one of them.
set(SWFPULL_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../src/UTypes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../src/bytefile.cpp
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
