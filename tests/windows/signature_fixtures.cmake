# Signed manifests for the signature tests, made on the build machine before the tests run:
# one signed by vortaline-publicar (the native build's tool) with this build's development key,
# and signatures that must be refused, made with openssl. Output: bin/assinatura/.
get_property(dev_private_key GLOBAL PROPERTY VORTALINE_DEV_PRIVATE_KEY)
set(signature_fixture_dir ${CMAKE_BINARY_DIR}/bin/assinatura)
if(dev_private_key)
  add_custom_command(
    OUTPUT ${signature_fixture_dir}/preparo/manifesto.sig
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/signature_fixtures.sh ${PROJECT_SOURCE_DIR} ${dev_private_key}
            ${signature_fixture_dir}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/signature_fixtures.sh ${dev_private_key}
    COMMENT "Signing the manifests of the signature tests"
    VERBATIM)
  add_custom_target(signature_fixtures DEPENDS ${signature_fixture_dir}/preparo/manifesto.sig)
else()
  add_custom_target(signature_fixtures)
endif()
