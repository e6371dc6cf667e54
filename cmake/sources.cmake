# The program's sources in four libraries, one per folder of src/, each with its own
# folder alone on its include path: the platform's services; the core, which sees the
# platform and nothing of either way in; and the two ways in (the folder run and the
# command line), which see the core. The program, the tests and the fuzzers all build
# from these lists, so that no file is missing from one of them.
set(SWFPULL_SRC ${CMAKE_CURRENT_LIST_DIR}/../src)
set(SWFPULL_PLATFORM_SOURCES
  ${SWFPULL_SRC}/platform/cmdline.cpp
  ${SWFPULL_SRC}/platform/platform.cpp
  ${SWFPULL_SRC}/platform/unicode.cpp)
if(WIN32)
  list(APPEND SWFPULL_PLATFORM_SOURCES ${SWFPULL_SRC}/platform/win32.cpp)
else()
  list(APPEND SWFPULL_PLATFORM_SOURCES ${SWFPULL_SRC}/platform/posix.cpp)
endif()
set(SWFPULL_CORE_SOURCES
  ${SWFPULL_SRC}/core/UTypes.cpp
  ${SWFPULL_SRC}/core/bytefile.cpp
  ${SWFPULL_SRC}/core/container.cpp
  ${SWFPULL_SRC}/core/decoders.cpp
  ${SWFPULL_SRC}/core/describe.cpp
  ${SWFPULL_SRC}/core/extract.cpp
  ${SWFPULL_SRC}/core/guard.cpp
  ${SWFPULL_SRC}/core/locate.cpp
  ${SWFPULL_SRC}/core/lzma.cpp
  ${SWFPULL_SRC}/core/movie.cpp
  ${SWFPULL_SRC}/core/naming.cpp
  ${SWFPULL_SRC}/core/paths.cpp
  ${SWFPULL_SRC}/core/plan.cpp
  ${SWFPULL_SRC}/core/rule.cpp
  ${SWFPULL_SRC}/core/run.cpp
  ${SWFPULL_SRC}/core/scan.cpp
  ${SWFPULL_SRC}/core/search.cpp
  ${SWFPULL_SRC}/core/source.cpp
  ${SWFPULL_SRC}/core/text.cpp
  ${SWFPULL_SRC}/core/write.cpp)
set(SWFPULL_FOLDER_RUN_SOURCES
  ${SWFPULL_SRC}/folder_run/folder_run.cpp
  ${SWFPULL_SRC}/folder_run/run_state.cpp)
set(SWFPULL_CLI_SOURCES
  ${SWFPULL_SRC}/cli/cli.cpp
  ${SWFPULL_SRC}/cli/json.cpp
  ${SWFPULL_SRC}/cli/names.cpp
  ${SWFPULL_SRC}/cli/options.cpp
  ${SWFPULL_SRC}/cli/output.cpp
  ${SWFPULL_SRC}/cli/printers.cpp
  ${SWFPULL_SRC}/cli/walk.cpp)

# zlib inflates compressed movies: the system's shared library on Linux, and linked into
# the Windows program, which then needs no DLL beyond Windows' own.
if(WIN32)
  set(ZLIB_USE_STATIC_LIBS ON)
endif()
find_package(ZLIB REQUIRED)

# SHA-256 comes from the system: BCrypt on Windows; on Linux libmd (Debian's libmd-dev,
# BSD-licensed), whose static library is linked in, so that the program needs no more
# shared libraries than before.
if(WIN32)
  # bcrypt for hashes; shell32, ole32 and uuid (a static library) for the Documents folder.
  set(SWFPULL_PLATFORM_LIBRARIES bcrypt shell32 ole32 uuid)
else()
  find_path(SWFPULL_MD_INCLUDE sha2.h)
  find_library(SWFPULL_MD_LIBRARY NAMES libmd.a)
  if(NOT SWFPULL_MD_INCLUDE OR NOT SWFPULL_MD_LIBRARY)
    message(FATAL_ERROR "sha2.h or libmd.a not found: install libmd-dev")
  endif()
  set(SWFPULL_PLATFORM_LIBRARIES ${SWFPULL_MD_LIBRARY})
endif()

# CLI11 reads the command line and nlohmann/json writes JSON: Debian's header-only
# packages (libcli11-dev, nlohmann-json3-dev) serve both builds. The Windows build must not
# search the system's include folder as a whole, so their two folders are copied into the
# build tree, which the command line's target adds as a system folder (no warnings of ours
# there).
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

# The LZMA SDK's decoder (public domain) decodes ZWS movies in both programs. Debian's
# lzma-dev ships it as source in /usr/include/lzma; the three files it needs are copied
# into the build tree (the Windows build must not search the system's include folder, and
# the folder also holds liblzma's own headers, which are not these). It is C, built
# without our warnings, as it is: third-party code.
find_path(SWFPULL_LZMA_DIR LzmaDec.c PATHS /usr/include/lzma NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT SWFPULL_LZMA_DIR)
  message(FATAL_ERROR "LzmaDec.c not found: install lzma-dev")
endif()
set(SWFPULL_LZMA_SOURCE ${CMAKE_BINARY_DIR}/third-party/lzma)
file(COPY ${SWFPULL_LZMA_DIR}/LzmaDec.c ${SWFPULL_LZMA_DIR}/LzmaDec.h ${SWFPULL_LZMA_DIR}/Types.h
     DESTINATION ${SWFPULL_LZMA_SOURCE})

# swf_lzma_encoder(NAME): the SDK's encoder from the same folder, for the tests and the
# fuzzers alone, which make ZWS movies of every kind with it (with an end marker or
# without, any properties). Single-threaded: its multi-threaded match finder is not
# shipped. Its headers' folder is on NAME's users' include path.
function(swf_lzma_encoder name)
  file(COPY ${SWFPULL_LZMA_DIR}/LzmaEnc.c ${SWFPULL_LZMA_DIR}/LzmaEnc.h ${SWFPULL_LZMA_DIR}/LzFind.c
       ${SWFPULL_LZMA_DIR}/LzFind.h ${SWFPULL_LZMA_DIR}/LzHash.h
       DESTINATION ${SWFPULL_LZMA_SOURCE})
  add_library(${name} OBJECT ${SWFPULL_LZMA_SOURCE}/LzmaEnc.c ${SWFPULL_LZMA_SOURCE}/LzFind.c)
  target_compile_definitions(${name} PUBLIC _7ZIP_ST)
  target_compile_options(${name} PRIVATE -w)
  target_include_directories(${name} SYSTEM INTERFACE ${SWFPULL_LZMA_SOURCE})
endfunction()

# swf_libraries(PREFIX): the four libraries, named PREFIXplatform, PREFIXcore,
# PREFIXfolder_run and PREFIXcli, from the lists above, and the LZMA decoder's objects
# (PREFIXlzma), which go into the core.
function(swf_libraries prefix)
  add_library(${prefix}platform STATIC ${SWFPULL_PLATFORM_SOURCES})
  target_include_directories(${prefix}platform PUBLIC ${SWFPULL_SRC}/platform)
  if(SWFPULL_MD_INCLUDE)
    target_include_directories(${prefix}platform SYSTEM PRIVATE ${SWFPULL_MD_INCLUDE})
  endif()
  target_link_libraries(${prefix}platform PRIVATE ${SWFPULL_PLATFORM_LIBRARIES})

  add_library(${prefix}lzma OBJECT ${SWFPULL_LZMA_SOURCE}/LzmaDec.c)
  # (-w: whatever the directory's options ask, no warning of the SDK's is ours to fix.)
  target_compile_options(${prefix}lzma PRIVATE -w)

  add_library(${prefix}core STATIC ${SWFPULL_CORE_SOURCES} $<TARGET_OBJECTS:${prefix}lzma>)
  target_include_directories(${prefix}core PUBLIC ${SWFPULL_SRC}/core)
  target_include_directories(${prefix}core SYSTEM PRIVATE ${SWFPULL_LZMA_SOURCE})
  target_link_libraries(${prefix}core PUBLIC ${prefix}platform ZLIB::ZLIB)

  add_library(${prefix}folder_run STATIC ${SWFPULL_FOLDER_RUN_SOURCES})
  target_include_directories(${prefix}folder_run PUBLIC ${SWFPULL_SRC}/folder_run)
  target_link_libraries(${prefix}folder_run PUBLIC ${prefix}core)

  add_library(${prefix}cli STATIC ${SWFPULL_CLI_SOURCES})
  target_include_directories(${prefix}cli PUBLIC ${SWFPULL_SRC}/cli)
  target_include_directories(${prefix}cli SYSTEM PRIVATE ${SWFPULL_THIRD_PARTY_INCLUDE})
  target_link_libraries(${prefix}cli PUBLIC ${prefix}core)
endfunction()
