#include "shell/console_port.h"

#include "korvelx/utility/console/console_server.h"
#include "korvelx/utility/engine_config.h"

namespace shell {

std::optional<int32_t> configured_console_port(std::string& error) {
    const int32_t port = kvl::EngineConfig::get_int("console_port", kvl::ConsoleServerOptions::default_port);
    if (port < 1 || port > 65535) {
        error = "console_port " + std::to_string(port) + " in korvelx.cfg is not a port number (1-65535)";
        return std::nullopt;
    }
    return port;
}

} // namespace shell
