# Man pages and other documents installed compressed, as Debian wants them:
# gzip -9n, so no name or time in the header and the same text gives the same
# bytes.
include(GNUInstallDirs)
find_program(QUILLMERE_GZIP gzip REQUIRED)

# quillmere_gzip(SOURCE OUTPUT): OUTPUT is made from SOURCE by the target
# "all".
function(quillmere_gzip source output)
  get_filename_component(_name ${output} NAME)
  add_custom_command(
    OUTPUT ${output}
    COMMAND sh -c "\"$0\" -9nc \"$1\" > \"$2\"" ${QUILLMERE_GZIP} ${source} ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${_name}"
    VERBATIM)
  string(MAKE_C_IDENTIFIER "gzip_${_name}" _target)
  add_custom_target(${_target} ALL DEPENDS ${output})
endfunction()

# quillmere_man_page(PAGE [COMPONENT NAME]): installs PAGE (in the current
# source folder, named NAME.SECTION) compressed in its section's folder.
function(quillmere_man_page page)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "COMPONENT" "")
  get_filename_component(_name ${page} NAME)
  string(REGEX REPLACE ".*\\.([1-9])$" "\\1" _section ${_name})
  set(_gz ${CMAKE_CURRENT_BINARY_DIR}/${_name}.gz)
  quillmere_gzip(${CMAKE_CURRENT_SOURCE_DIR}/${page} ${_gz})
  set(_component)
  if(arg_COMPONENT)
    set(_component COMPONENT ${arg_COMPONENT})
  endif()
  install(FILES ${_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${_section} ${_component})
endfunction()
