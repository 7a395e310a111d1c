# Run by CPack on the staged files of the .deb, before they are packed: the copyright file and
# the changelog where Debian looks for them, the program stripped and the manual page
# compressed as it wants.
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

# As Debian's own packages are stripped: the symbols, and the compiler's notes too.
execute_process(COMMAND "${CPACK_MKZOTIDX_STRIP}" --remove-section=.comment --remove-section=.note
                        --strip-unneeded "${prefix}/bin/mkzotidx" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "strip failed on the program")
endif()

file(MAKE_DIRECTORY "${doc}")
file(COPY "${CPACK_MKZOTIDX_DEBIAN_DIR}/copyright" DESTINATION "${doc}")
compress("${CPACK_MKZOTIDX_DEBIAN_DIR}/changelog" "${doc}/changelog.gz")
set(page "${prefix}/${CPACK_MKZOTIDX_MANDIR}/man1/mkzotidx.1")
compress("${page}" "${page}.gz")
file(REMOVE "${page}")
