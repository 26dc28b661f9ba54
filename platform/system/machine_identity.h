#pragma once
// Who and where the process runs: the machine's network name and the user id.
#include <cstdint>
#include <string>

namespace platform {

// The machine's host name, whole; empty when it cannot be read.
std::string machine_host_name();
// The real user id of the process.
uint32_t user_id();

} // namespace platform
