# Run by cpack on the staged files before it packs them: removes what Debian's
# dh_strip removes besides the symbols (CPACK_STRIP_FILES), the compilers'
# .comment and .note sections.
file(GLOB_RECURSE _files LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(_file IN LISTS _files)
  if(IS_SYMLINK "${_file}")
    continue()
  endif()
  file(READ "${_file}" _magic LIMIT 4 HEX)
  if(_magic STREQUAL "7f454c46")
    execute_process(COMMAND "${CPACK_QUILLMERE_STRIP}" --remove-section=.comment --remove-section=.note "${_file}"
                    RESULT_VARIABLE _status)
    if(NOT _status EQUAL 0)
      message(FATAL_ERROR "${CPACK_QUILLMERE_STRIP} failed on ${_file}")
    endif()
  endif()
endforeach()
