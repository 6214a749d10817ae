# vortaline_resources(<target> <manifest> <description> <file name>): stacks the application
# manifest and the version resource onto a Windows executable.
function(vortaline_resources target manifest description file_name)
  set(MANIFEST ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${manifest})
  set(DESCRIPTION ${description})
  set(FILE_NAME ${file_name})
  get_filename_component(INTERNAL_NAME ${file_name} NAME_WE)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${MANIFEST})
endfunction()
