#pragma once
// Only one game runs per user session: the first instance holds a lock on a
// file named after the instance, and the kernel drops it however the holder
// ends.
#include "platform/lock_file.h"

#include <memory>
#include <string>

namespace shell {

// The claim of this instance, or null when another instance runs. The lock
// file lies in $XDG_RUNTIME_DIR, else the temporary folder.
std::unique_ptr<platform::LockFile> claim_single_instance(const std::string& instance_name);

} // namespace shell
