# Run by cpack once it has written a package (CPACK_POST_BUILD_SCRIPTS): writes it again so
# that the same files always give the same bytes. CPack's archives take the modes of its
# own files, which follow the umask, and a zip the numbers of the user who built it.
#
#   .deb  unpacked and packed again by dpkg-deb, every file owned by root, with modes
#         0755 (folders and programs) or 0644, and the time stamps of SOURCE_DATE_EPOCH
#   .zip  written again by zip-normalise.py: the same modes and times, no owners
set(epoch ${CPACK_SWF_SOURCE_DATE_EPOCH})
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.deb$")
    set(tree ${package}.tree)
    file(REMOVE_RECURSE ${tree})
    execute_process(COMMAND dpkg-deb --raw-extract ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)
    file(GLOB_RECURSE files LIST_DIRECTORIES true ${tree}/*)
    foreach(path IN LISTS files)
      if(IS_DIRECTORY ${path} OR path MATCHES "/usr/bin/[^/]+$")
        file(CHMOD ${path} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
             GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
      else()
        file(CHMOD ${path} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
      endif()
    endforeach()
    file(CHMOD ${tree} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
         GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    execute_process(COMMAND touch --no-dereference --date=@${epoch} ${tree} ${files}
                    COMMAND_ERROR_IS_FATAL ANY)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch}
              dpkg-deb --root-owner-group -Zgzip -z9 --build ${tree} ${package}
      OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE ${tree})
  elseif(package MATCHES "\\.zip$")
    find_program(SWF_PYTHON3 NAMES python3)
    if(NOT SWF_PYTHON3)
      message(FATAL_ERROR "Writing the Windows zip needs Python 3 (Debian's python3)")
    endif()
    execute_process(
      COMMAND ${SWF_PYTHON3} ${CPACK_SWF_CMAKE_DIR}/zip-normalise.py ${package} ${epoch}
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
