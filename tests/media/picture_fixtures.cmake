# Pictures for the picture commands' end-to-end tests (the Linux media suite and the Windows
# suite), written by the native image_samples program (image_samples_linux.cpp, on the image
# libraries) before the tests run. The cross build only checks that the native preset has built it
# (scripts build it first, as they build the publisher's tool). Output: bin/imagem-amostras/.
set(picture_fixture_dir ${CMAKE_BINARY_DIR}/bin/imagem-amostras)
set(picture_fixture_sources ${CMAKE_CURRENT_LIST_DIR}/image_samples_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/image_fixtures_linux.cpp ${CMAKE_CURRENT_LIST_DIR}/image_fixtures_linux.h
    ${CMAKE_CURRENT_LIST_DIR}/picture_files.h)
if(WIN32)
  set(picture_samples_command bash ${CMAKE_CURRENT_LIST_DIR}/picture_fixtures.sh ${PROJECT_SOURCE_DIR}
      ${picture_fixture_dir} ${picture_fixture_sources})
  set(picture_samples_depends ${CMAKE_CURRENT_LIST_DIR}/picture_fixtures.sh ${picture_fixture_sources})
else()
  set(picture_samples_command image_samples ${picture_fixture_dir})
  set(picture_samples_depends image_samples ${picture_fixture_sources})
endif()
add_custom_command(
  OUTPUT ${picture_fixture_dir}/foto-em-pe.png
  COMMAND ${picture_samples_command}
  DEPENDS ${picture_samples_depends}
  COMMENT "Writing the pictures of the picture commands' end-to-end tests"
  VERBATIM)
add_custom_target(picture_fixtures DEPENDS ${picture_fixture_dir}/foto-em-pe.png)
