# Run by CPack on the staged files of the .deb, before they are packed: the copyright file, the
# changelog and NEWS where Debian looks for them, the program stripped (unless nostrip) and the
# manual pages compressed as it wants.
set(prefix "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${prefix}/share/doc/${CPACK_PACKAGE_NAME}")

# -n keeps the file's name and time out of the result, so that the package is the same
# from one build to the next.
function(compress from to)
  execute_process(COMMAND "${CPACK_MKZOTIDX_GZIP}" -9 -n -c "${from}" OUTPUT_FILE "${to}"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip failed on ${from}")
  endif()
endfunction()

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${what} failed")
  endif()
endfunction()

# As Debian's own packages are stripped: the symbols, and the compiler's notes too. The
# symbols go first to a file of their own, named by the program's build ID, for the debug
# symbol package (packaging/build-deb packs it); the program points at it by a debug link.
set(dbgsym "${CPACK_MKZOTIDX_DEBIAN_DIR}/dbgsym")
file(REMOVE_RECURSE "${dbgsym}")
file(REMOVE "${CPACK_MKZOTIDX_DEBIAN_DIR}/build-id")
set(program "${prefix}/bin/mkzotidx")
if(CPACK_MKZOTIDX_STRIP_PROGRAM)
  execute_process(COMMAND "${CPACK_MKZOTIDX_READELF}" --notes "${program}" OUTPUT_VARIABLE notes
                  RESULT_VARIABLE failed)
  if(failed OR NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    message(FATAL_ERROR "the program has no build ID")
  endif()
  set(symbols "${dbgsym}/usr/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug")
  file(WRITE "${CPACK_MKZOTIDX_DEBIAN_DIR}/build-id" "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
  get_filename_component(symbols_dir "${symbols}" DIRECTORY)
  file(MAKE_DIRECTORY "${symbols_dir}")
  run("keeping the symbols" "${CPACK_MKZOTIDX_OBJCOPY}" --only-keep-debug
      --compress-debug-sections "${program}" "${symbols}")
  file(CHMOD "${symbols}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  run("strip" "${CPACK_MKZOTIDX_STRIP}" --remove-section=.comment --remove-section=.note
      --strip-unneeded "${program}")
  run("the debug link" "${CPACK_MKZOTIDX_OBJCOPY}" "--add-gnu-debuglink=${symbols}"
      "${program}")
endif()

file(MAKE_DIRECTORY "${doc}")
file(COPY "${CPACK_MKZOTIDX_DEBIAN_DIR}/copyright" DESTINATION "${doc}")
compress("${CPACK_MKZOTIDX_DEBIAN_DIR}/changelog" "${doc}/changelog.gz")
compress("${CPACK_MKZOTIDX_NEWS}" "${doc}/NEWS.gz")
foreach(page IN ITEMS man1/mkzotidx.1 man5/mkzotidx.5)
  set(page "${prefix}/${CPACK_MKZOTIDX_MANDIR}/${page}")
  compress("${page}" "${page}.gz")
  file(REMOVE "${page}")
endforeach()

# Debian's packages hold directories of mode 0755, programs of 0755 and every other file of 0644,
# whoever builds them: the staged files take their modes from the builder's umask and from the
# source tree's (a file that configure_file copies keeps its source's mode), so each is set
# here, as dh_fixperms does.
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(entry IN LISTS staged)
  if(IS_SYMLINK "${entry}")
    continue()
  elseif(IS_DIRECTORY "${entry}" OR entry MATCHES "/bin/[^/]+$")
    file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                      GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()
file(CHMOD "${CPACK_TEMPORARY_DIRECTORY}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                                                      GROUP_READ GROUP_EXECUTE WORLD_READ
                                                      WORLD_EXECUTE)
