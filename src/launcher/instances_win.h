#pragma once
// Finding the running instances of this installation, and handing files to one of them.
#include <string>

#include "launcher/coordination.h"

namespace vortaline::launcher {

// The live instances of this installation in this Windows session, read from their records, and
// whether a copy from another install folder answers on its port.
instance_scan scan_instances(const std::u16string& install_folder);

// The open request to a running instance and its classified reply.
reply_kind hand_off(const instance_entry& entry, const file_batch& batch);

}  // namespace vortaline::launcher
