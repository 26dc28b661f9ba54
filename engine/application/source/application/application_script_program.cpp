// Script methods of "Application" about the running program and its
// environment: the program switch, quit, the context's switches and names,
// version control, the console and the command line.
#include "application_script.h"

#include "application.h"
#include "application_info.h"
#include "context/context.h"
#include "render/render_interface.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/utility/console/console_server.h"
#include "korvelx/utility/linear/linearfile_manager.h"
#include "korvelx/utility/log.h"
#include "korvelx/version_control/version_control_system.h"

#include <string>

namespace application_script {
namespace {

using kvl::script::string_argument;

// exec(script [, context]): the switch happens at the start of the next frame.
int exec(lua_State* L) {
    Application& app = self(L, "exec");
    const std::string script = string_argument(L, 2);
    std::string context = has_argument(L, 3) ? string_argument(L, 3) : std::string();
    if (context.empty()) context = script;
    kvl::log_inf << "[Application:script_exec] Changing script to: " << script << " context: " << context
                 << std::endl;
    app.request_program(script, context);
    return 0;
}

int running(lua_State* L) { return kvl::script::push_text(L, self(L, "running").running_program()); }

int context(lua_State* L) {
    lua_pushstring(L, self(L, "context").context()._current_program.c_str());
    return 1;
}

int quit(lua_State* L) {
    self(L, "quit").quit();
    return 0;
}

// The command line as the shell recorded it, the program first.
int argv(lua_State* L) {
    self(L, "argv");
    const std::vector<std::string>& arguments = ApplicationInfo::instance()->_arguments;
    lua_createtable(L, static_cast<int>(arguments.size()), 0);
    int index = 0;
    for (const std::string& argument : arguments) {
        lua_pushlstring(L, argument.data(), argument.size());
        lua_rawseti(L, -2, ++index);
    }
    return 1;
}

int debug_build(lua_State* L) { return kvl::script::push_bool(L, self(L, "debug_build").context()._debug_build); }
int editor(lua_State* L) { return kvl::script::push_bool(L, self(L, "editor").context()._editor); }

int bundled(lua_State* L) {
    self(L, "bundled");
    return kvl::script::push_bool(L, kvl::LinearFileManager::instance() != nullptr);
}

int mode(lua_State* L) {
    lua_pushstring(L, self(L, "mode").context()._mode.c_str());
    return 1;
}

int windows_user_folder(lua_State* L) {
    return kvl::script::push_text(L, self(L, "windows_user_folder").context().local_user_storage());
}

int vista_userfolder_enabled(lua_State* L) {
    return kvl::script::push_bool(L, !self(L, "vista_userfolder_enabled").context()._user_folder_disabled);
}

int render_settings_filename(lua_State* L) {
    lua_pushstring(L, self(L, "render_settings_filename").context()._renderer_settings_file.c_str());
    return 1;
}

// Version control exists once the start-up has made it; before that the
// answers are empty.
kvl::VersionControlSystem* version_control(lua_State* L, const char* method) {
    return self(L, method).version_control();
}

int revision(lua_State* L) {
    kvl::VersionControlSystem* system = version_control(L, "revision");
    return kvl::script::push_text(L, system ? system->revision(string_argument(L, 2)) : std::string());
}

int log(lua_State* L) {
    kvl::VersionControlSystem* system = version_control(L, "log");
    if (!system) return kvl::script::push_text(L, std::string());
    // Each text is copied before the next is read: the reader reuses its slot.
    const std::string path = string_argument(L, 2);
    const std::string first = string_argument(L, 3);
    const std::string last = string_argument(L, 4);
    return kvl::script::push_text(L, system->log(path, first, last));
}

// stats(output, text): the named on-screen debug output, which a script's
// writing shows (outputs that engine code writes stay hidden).
int stats(lua_State* L) {
    Application& app = self(L, "stats");
    const std::string output = string_argument(L, 2);
    const std::string text = string_argument(L, 3);
    if (RenderInterface* render = app.render_interface()) {
        render->debug_outputs().get_stream(output.c_str(), 0.04f, -1.0f, -1.0f) << text;
        render->debug_outputs().set_shown(output.c_str(), true);
    }
    return 0;
}

int console_command(lua_State* L) {
    self(L, "console_command");
    const std::string command = string_argument(L, 2);
    if (kvl::ConsoleServer* console = kvl::ConsoleServer::instance()) console->execute_command(command);
    return 0;
}

int console_callback(lua_State* L) {
    self(L, "console_callback");
    return 0;
}

int using_steam(lua_State* L) {
    self(L, "using_steam");
    return kvl::script::push_bool(L, true);
}

template <const char* Name>
int always_false(lua_State* L) {
    self(L, Name);
    return kvl::script::push_bool(L, false);
}

constexpr char dedicated_server_name[] = "dedicated_server";
constexpr char no_rendering_name[] = "no_rendering";
constexpr char ews_enabled_name[] = "ews_enabled";

} // namespace

void add_program_rows(Rows& rows) {
    using kvl::lua_guarded;
    rows.insert(rows.end(), {
        {"exec", lua_guarded<exec>},
        {"running", lua_guarded<running>},
        {"context", lua_guarded<context>},
        {"quit", lua_guarded<quit>},
        {"argv", lua_guarded<argv>},
        {"debug_build", lua_guarded<debug_build>},
        {"editor", lua_guarded<editor>},
        {"bundled", lua_guarded<bundled>},
        {"mode", lua_guarded<mode>},
        {"windows_user_folder", lua_guarded<windows_user_folder>},
        {"vista_userfolder_enabled", lua_guarded<vista_userfolder_enabled>},
        {"render_settings_filename", lua_guarded<render_settings_filename>},
        {"revision", lua_guarded<revision>},
        {"log", lua_guarded<log>},
        {"stats", lua_guarded<stats>},
        {"console_command", lua_guarded<console_command>},
        {"console_callback", lua_guarded<console_callback>},
        {"using_steam", lua_guarded<using_steam>},
        {"dedicated_server", lua_guarded<always_false<dedicated_server_name>>},
        {"no_rendering", lua_guarded<always_false<no_rendering_name>>},
        {"ews_enabled", lua_guarded<always_false<ews_enabled_name>>},
    });
}

} // namespace application_script
