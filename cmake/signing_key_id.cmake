# The signing key identifier of a public key block: "vortaline-" and the first 16 hexadecimal
# digits of the SHA-256 of the key's DER SubjectPublicKeyInfo, as vortaline-publicar computes it.
# The DER is made by openssl from the block's modulus and exponent.
#
#   include(): vortaline_key_id_of_blob(<822 hex digits> <output variable>)
#   script:    cmake -DVORTALINE_KEY_BLOB=<822 hex digits> -P cmake/signing_key_id.cmake   (prints the id)

function(vortaline_key_id_of_blob blob_hex out_var)
  find_program(VORTALINE_OPENSSL openssl REQUIRED)
  string(TOLOWER "${blob_hex}" blob_hex)
  string(SUBSTRING "${blob_hex}" 48 6 exponent)
  string(SUBSTRING "${blob_hex}" 54 768 modulus)
  string(RANDOM LENGTH 12 ALPHABET 0123456789abcdef tag)
  if(CMAKE_BINARY_DIR)
    set(work "${CMAKE_BINARY_DIR}/key-id-${tag}")
  else()
    set(work "$ENV{TMPDIR}")
    if(work STREQUAL "")
      set(work "/tmp")
    endif()
    set(work "${work}/vortaline-key-id-${tag}")
  endif()
  file(MAKE_DIRECTORY "${work}")
  file(WRITE "${work}/spki.cnf"
"asn1=SEQUENCE:spki
[spki]
algorithm=SEQUENCE:algorithm
key=BITWRAP,SEQUENCE:rsa_key
[algorithm]
oid=OID:rsaEncryption
parameters=NULL
[rsa_key]
n=INTEGER:0x${modulus}
e=INTEGER:0x${exponent}
")
  execute_process(COMMAND ${VORTALINE_OPENSSL} asn1parse -genconf "${work}/spki.cnf" -noout -out "${work}/spki.der"
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  set(digest "")
  if(rc EQUAL 0)
    file(SHA256 "${work}/spki.der" digest)
  endif()
  file(REMOVE_RECURSE "${work}")
  if(NOT digest MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "could not derive the signing key identifier with ${VORTALINE_OPENSSL}")
  endif()
  string(SUBSTRING "${digest}" 0 16 digits)
  set(${out_var} "vortaline-${digits}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  string(LENGTH "${VORTALINE_KEY_BLOB}" length)
  if(NOT length EQUAL 822 OR NOT VORTALINE_KEY_BLOB MATCHES "^[0-9a-fA-F]+$")
    message(FATAL_ERROR "VORTALINE_KEY_BLOB must be the public key block as 822 hex digits")
  endif()
  vortaline_key_id_of_blob("${VORTALINE_KEY_BLOB}" id)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${id}")
endif()
