#pragma once
// The console server's port from korvelx.cfg ("console_port", default 20249).
#include <cstdint>
#include <optional>
#include <string>

namespace shell {

// The configured port, or none with the reason in error when the value is no
// decimal number or lies outside 1-65535 (a port number wider than 16 bits
// would bind another port).
std::optional<int32_t> configured_console_port(std::string& error);

} // namespace shell
