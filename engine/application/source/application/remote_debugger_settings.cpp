#include "remote_debugger_settings.h"

#include "korvelx/script/remotedebugger/lua_remote_debugger.h"
#include "korvelx/utility/engine_config.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/threads/thread_registry.h"

#include <string>

void configure_remote_debugger() {
    kvl::LuaRemoteDebuggerSettings settings;
    settings.enabled = kvl::EngineConfig::get_bool("lua_debugger", false);
    const std::string thread = kvl::EngineConfig::get_string("lua_debugger_thread");
    if (thread == "main")
        settings.debugged_thread = kvl::MAIN_THREAD;
    else if (thread == "loading")
        settings.debugged_thread = kvl::LOADING_THREAD;
    settings.profile_next_load = kvl::EngineConfig::get_bool("lua_profile_next_load", false);
    settings.connection.request_port = kvl::EngineConfig::get_int("lua_debugger_port", 20251);
    settings.connection.all_interfaces = kvl::EngineConfig::get_bool("lua_debugger_all_interfaces", false);
    // The request port and the two after it must all be ports.
    if (settings.enabled && (settings.connection.request_port < 1 || settings.connection.request_port > 65533)) {
        kvl::log_err << "[RemoteDebugger] lua_debugger_port " << settings.connection.request_port
                     << " in korvelx.cfg leaves no room for three ports; the debugger is off" << std::endl;
        settings.enabled = false;
    }
    kvl::LuaRemoteDebugger::instance().configure(settings);
}
