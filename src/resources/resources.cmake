# vortaline_resources(<target> <manifest> <description> <file name>): stacks the application
# manifest and the version resource onto a Windows executable.
# Both take the product's version from the project's (the top CMakeLists.txt).
function(vortaline_resources target manifest description file_name)
  set(MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${manifest} ${MANIFEST} @ONLY)
  string(REPLACE "." "," VERSION_NUMBERS "${PROJECT_VERSION}")
  set(DESCRIPTION ${description})
  set(FILE_NAME ${file_name})
  get_filename_component(INTERNAL_NAME ${file_name} NAME_WE)
  # A build that trusts the development signing key says so: the private-build flag and the
  # PrivateBuild text, so it can never pass for a release.
  if(VORTALINE_DEVELOPMENT_BUILD)
    set(FILE_FLAGS "VS_FF_PRIVATEBUILD")
    set(PRIVATE_BUILD "      VALUE \"PrivateBuild\", \"Desenvolvimento: chave de teste, nao distribuir\\0\"")
  else()
    set(FILE_FLAGS "0")
    set(PRIVATE_BUILD "")
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${MANIFEST})
endfunction()
