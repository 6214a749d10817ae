#pragma once
// The Linux vault's key file, for the tests of its creation.
#include "media/platform/platform.h"

namespace vortaline::media {

// Makes a new 32-byte key named "chave" in the open folder `folder` unless one is there already,
// which is then kept as it is: the new key goes to a temporary name first and is linked to the
// final name, which never replaces. Returns s_ok in both cases, or the error that stopped it.
hresult create_vault_key(int folder);

}  // namespace vortaline::media
