#pragma once
// The remote Lua debugger's switches, read from korvelx.cfg.

// Configures kvl::LuaRemoteDebugger from lua_debugger, lua_debugger_thread,
// lua_profile_next_load, lua_debugger_port and lua_debugger_all_interfaces.
void configure_remote_debugger();
