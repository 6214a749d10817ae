#pragma once
// A detached signature of any file, in the manifest's scheme (RSASSA-PKCS1-v1_5 with SHA-256 over
// the file's bytes): the delivery's channel documents are signed this way.
#include <string>

#include "publicar/signing_key.h"

namespace vortaline::publicar {

// Signs the file and writes the signature beside it as "<path>.sig" (written under a temporary
// name and renamed); false with a message when the file cannot be read or the signature written.
bool write_detached_signature(EVP_PKEY* key, const std::string& path, std::string& error);

}  // namespace vortaline::publicar
