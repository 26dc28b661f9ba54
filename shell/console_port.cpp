#include "shell/console_port.h"

#include "korvelx/utility/console/console_server.h"
#include "korvelx/utility/engine_config.h"

namespace shell {

namespace {

// An optional sign and at least one digit, and nothing else.
bool is_decimal_integer(const std::string& text) {
    const size_t digits = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    return text.size() > digits &&
           text.find_first_not_of("0123456789", digits) == std::string::npos;
}

} // namespace

std::optional<int32_t> configured_console_port(std::string& error) {
    // A value that is no number would read as port 0.
    std::string text;
    if (kvl::EngineConfig::find_string("console_port", text) && !is_decimal_integer(text)) {
        error = "console_port " + text + " in korvelx.cfg is not a number";
        return std::nullopt;
    }
    const int32_t port = kvl::EngineConfig::get_int("console_port", kvl::ConsoleServerOptions::default_port);
    if (port < 1 || port > 65535) {
        error = "console_port " + std::to_string(port) + " in korvelx.cfg is not a port number (1-65535)";
        return std::nullopt;
    }
    return port;
}

} // namespace shell
