#include "shell/single_instance.h"

namespace shell {

std::unique_ptr<platform::LockFile> claim_single_instance(const std::string& instance_name) {
    return platform::LockFile::try_claim(instance_name);
}

} // namespace shell
