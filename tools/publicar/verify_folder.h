#pragma once
// A signed update folder checked before it is uploaded, as the applier will check it: the
// signature under the trusted public key, the key named by the manifest, the manifest itself, and
// every file it lists against the folder.
#include <string>
#include <vector>

#include "publicar/signing_key.h"

namespace vortaline::publicar {

// Empty when the folder passes, otherwise one message per fault. `summary` tells what the
// manifest holds (version, build, files, removals, key).
std::vector<std::string> verify_update_folder(const std::string& folder, EVP_PKEY* trusted_key, std::string& summary);

}  // namespace vortaline::publicar
