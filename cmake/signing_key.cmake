# The public key that verifies update manifests, and the identifier a manifest must name.
#
#   -DVORTALINE_SIGNING_PUBLIC_KEY=<822 hex digits>   the 411-byte public key block
#   -DVORTALINE_SIGNING_PUBLIC_KEY_FILE=<file>        or the file vortaline-publicar wrote it to
#   -DVORTALINE_SIGNING_KEY_ID=vortaline-<16 hex>     the key identifier (optional: it is derived
#                                                     from the block, and a different one is refused)
#
# `vortaline-publicar --generate-key` prints them and writes the block's file. Without them, configure makes
# a development key pair in this build folder and the build trusts only that key, whose private
# half lies unencrypted beside it: such a build is for tests and demonstrations only. It is
# marked as a private build in its version resource (VORTALINE_DEVELOPMENT_BUILD), and a release
# build (VORTALINE_RELEASE, the windows-release preset) refuses to configure without the key.
set(VORTALINE_SIGNING_PUBLIC_KEY "" CACHE STRING "Publisher's public key block (RSAPUBLICBLOB, 3072 bits) as 822 hex digits")
set(VORTALINE_SIGNING_PUBLIC_KEY_FILE "" CACHE FILEPATH "File holding the publisher's public key block (822 hex digits)")
set(VORTALINE_SIGNING_KEY_ID "" CACHE STRING "Publisher's signing key identifier: vortaline- and 16 lowercase hex digits")
include(${CMAKE_CURRENT_LIST_DIR}/signing_key_id.cmake)

set(_given_blob "${VORTALINE_SIGNING_PUBLIC_KEY}")
if(NOT VORTALINE_SIGNING_PUBLIC_KEY_FILE STREQUAL "")
  if(NOT EXISTS "${VORTALINE_SIGNING_PUBLIC_KEY_FILE}")
    message(FATAL_ERROR "VORTALINE_SIGNING_PUBLIC_KEY_FILE: no file ${VORTALINE_SIGNING_PUBLIC_KEY_FILE}")
  endif()
  file(READ "${VORTALINE_SIGNING_PUBLIC_KEY_FILE}" _file_blob LIMIT 4096)
  string(STRIP "${_file_blob}" _file_blob)
  string(TOLOWER "${_file_blob}" _file_blob)
  string(TOLOWER "${_given_blob}" _given_lower)
  if(NOT _given_blob STREQUAL "" AND NOT _given_lower STREQUAL _file_blob)
    message(FATAL_ERROR "VORTALINE_SIGNING_PUBLIC_KEY and VORTALINE_SIGNING_PUBLIC_KEY_FILE name different keys; "
                        "give one of them")
  endif()
  set(_given_blob "${_file_blob}")
endif()

if(VORTALINE_RELEASE AND _given_blob STREQUAL "")
  message(FATAL_ERROR "A release build needs the publisher's key: set VORTALINE_SIGNING_PUBLIC_KEY_FILE (the file "
                      "vortaline-publicar --generate-key wrote) or VORTALINE_SIGNING_PUBLIC_KEY (vortaline-publicar "
                      "--show-key prints it). Without it the build would trust a development key whose private "
                      "half lies in the build folder.")
endif()

# The block's fixed head for a 3,072-bit key with a 3-byte exponent: "RSA1", 3072, 3, 384, 0, 0.
set(_vortaline_blob_head "52534131000c000003000000800100000000000000000000")

if(_given_blob STREQUAL "" AND VORTALINE_SIGNING_KEY_ID STREQUAL "")
  set(VORTALINE_DEV_KEY_DIR ${CMAKE_BINARY_DIR}/dev-signing-key)
  set(_key ${VORTALINE_DEV_KEY_DIR}/private.pem)
  find_program(VORTALINE_OPENSSL openssl REQUIRED)
  if(NOT EXISTS ${_key})
    file(MAKE_DIRECTORY ${VORTALINE_DEV_KEY_DIR})
    execute_process(
      COMMAND ${VORTALINE_OPENSSL} genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:3072
              -pkeyopt rsa_keygen_pubexp:65537 -out ${_key}.new
      RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_QUIET)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "could not make the development signing key with ${VORTALINE_OPENSSL}")
    endif()
    file(RENAME ${_key}.new ${_key})
  endif()
  execute_process(COMMAND ${VORTALINE_OPENSSL} rsa -in ${_key} -noout -modulus
                  OUTPUT_VARIABLE _modulus RESULT_VARIABLE _rc ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${VORTALINE_OPENSSL} pkey -in ${_key} -pubout -outform DER
                  COMMAND ${VORTALINE_OPENSSL} dgst -sha256 -r
                  OUTPUT_VARIABLE _fingerprint RESULT_VARIABLE _rc2 ERROR_QUIET)
  if(NOT _rc EQUAL 0 OR NOT _rc2 EQUAL 0 OR NOT _modulus MATCHES "^Modulus=[0-9A-F]+$")
    message(FATAL_ERROR "could not read the development signing key ${_key}")
  endif()
  string(REGEX REPLACE "^Modulus=" "" _modulus "${_modulus}")
  string(TOLOWER "${_modulus}" _modulus)
  set(_blob_hex "${_vortaline_blob_head}010001${_modulus}")
  # The identifier is the first 16 digits of the SHA-256 of the key's DER SubjectPublicKeyInfo,
  # as vortaline-publicar computes it.
  string(SUBSTRING "${_fingerprint}" 0 16 _fingerprint)
  set(_key_id "vortaline-${_fingerprint}")
  set(VORTALINE_DEV_PRIVATE_KEY ${_key})
  set(VORTALINE_DEVELOPMENT_BUILD ON CACHE INTERNAL "This build trusts the development signing key")
  message(STATUS "Signing key: development key ${_key_id} (this build refuses every real update)")
else()
  set(_blob_hex "${_given_blob}")
  string(TOLOWER "${_blob_hex}" _blob_hex)
  set(_key_id "${VORTALINE_SIGNING_KEY_ID}")
  set(VORTALINE_DEV_PRIVATE_KEY "")
  set(VORTALINE_DEVELOPMENT_BUILD OFF CACHE INTERNAL "This build trusts the development signing key")
endif()

string(LENGTH "${_blob_hex}" _length)
string(SUBSTRING "${_blob_hex}" 0 48 _head)
if(NOT _length EQUAL 822 OR NOT _blob_hex MATCHES "^[0-9a-f]+$" OR NOT _head STREQUAL _vortaline_blob_head)
  message(FATAL_ERROR "VORTALINE_SIGNING_PUBLIC_KEY must be the 411-byte public key block of a 3,072-bit key "
                      "with a 3-byte exponent, as 822 hex digits (vortaline-publicar prints it)")
endif()
if(NOT VORTALINE_DEVELOPMENT_BUILD)
  # The identifier is a function of the block: a copied or mistyped one would build a program that
  # refuses every update the key signs.
  vortaline_key_id_of_blob("${_blob_hex}" _derived_id)
  if(NOT _key_id STREQUAL "" AND NOT _key_id STREQUAL _derived_id)
    message(FATAL_ERROR "VORTALINE_SIGNING_KEY_ID is ${_key_id}, but the public key block is the key "
                        "${_derived_id}: the id names another key. Leave VORTALINE_SIGNING_KEY_ID out (it is "
                        "derived from the block) or give the block of the key it names.")
  endif()
  set(_key_id "${_derived_id}")
  message(STATUS "Signing key: ${_key_id}")
endif()
if(NOT _key_id MATCHES "^vortaline-[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]$")
  message(FATAL_ERROR "VORTALINE_SIGNING_KEY_ID must be vortaline- followed by 16 lowercase hex digits")
endif()

string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _blob_bytes "${_blob_hex}")
set(VORTALINE_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(CONFIGURE OUTPUT ${VORTALINE_GENERATED_DIR}/updater/signing_key_data.h CONTENT
"#pragma once
// Generated by configure: the public key and key identifier this build trusts.
#include <cstdint>

namespace vortaline::updater {
inline constexpr std::uint8_t built_in_public_key_blob[411] = {${_blob_bytes}};
inline constexpr char built_in_signing_key_id[] = \"${_key_id}\";
}  // namespace vortaline::updater
")
# For tests only: the development private key, when this build made one (empty otherwise).
file(CONFIGURE OUTPUT ${VORTALINE_GENERATED_DIR}/updater/dev_signing_key.h CONTENT
"#pragma once
// Generated by configure for tests: the private half of the development signing key.
#define VORTALINE_DEV_PRIVATE_KEY \"${VORTALINE_DEV_PRIVATE_KEY}\"
")
# For other folders of the build (the Windows tests' signature fixtures, the release preset's test).
set_property(GLOBAL PROPERTY VORTALINE_DEV_PRIVATE_KEY "${VORTALINE_DEV_PRIVATE_KEY}")
set_property(GLOBAL PROPERTY VORTALINE_SIGNING_VALUES "${_blob_hex};${_key_id}")
