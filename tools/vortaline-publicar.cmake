# vortaline-publicar: the publisher's tool that makes a signed update (manifesto.txt and
# manifesto.sig) from a folder of new files, and makes signing key pairs. Native; OpenSSL does
# the private-key work, the program's own SHA-256 the hashing.
find_package(OpenSSL REQUIRED)
file(GLOB publicar_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/publicar/*.cpp)
add_executable(vortaline-publicar ${publicar_sources})
target_include_directories(vortaline-publicar PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vortaline-publicar PRIVATE vortaline_updater vortaline_common OpenSSL::Crypto)
# The unit tests run the tool from the folder they are built in.
if(TARGET unit_tests)
  add_dependencies(unit_tests vortaline-publicar)
endif()
