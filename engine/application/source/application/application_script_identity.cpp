// Who and what is running, for scripts and the log: versions, branch, base
// path and game names, the date, the machine's and the user's names, child
// processes, digests and tidy paths.
#include "application_script.h"

#include "application.h"
#include "application_info.h"
#include "context/context.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/utility/files/path.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/system/process.h"
#include "korvelx/utility/text/md5.h"
#include "platform/system/machine_identity.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

namespace application_script {

std::string formatted_date(const std::string& format) {
    const std::string& used = format.empty() ? std::string("%Y-%m-%d %H:%M") : format;
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    char buffer[200];
    // A text that does not fit the buffer gives "", never a cut or stale one.
    const size_t length = local ? std::strftime(buffer, sizeof(buffer), used.c_str(), local) : 0;
    return std::string(buffer, length);
}

std::string host_name() {
    // Taken whole, however long.
    if (const char* name = std::getenv("COMPUTERNAME"); name && *name) return name;
    const std::string name = platform::machine_host_name();
    return name.empty() ? std::string("unknown") : name;
}

std::string user_sid() {
    // Looked up once per process; the user id stands in the identifier's
    // place for Unix users.
    static const std::string sid = "S-1-22-1-" + std::to_string(platform::user_id());
    return sid;
}

std::string nice_path(const std::string& path, bool trailing_separator, bool keep_leading_separator) {
    return kvl::normalize_path(path, trailing_separator, keep_leading_separator);
}

namespace {

using kvl::script::string_argument;

int version(lua_State* L) {
    self(L, "version");
    return kvl::script::push_text(L, ApplicationInfo::instance()->_version);
}

int branch(lua_State* L) {
    self(L, "branch");
    return kvl::script::push_text(L, ApplicationInfo::instance()->_branch);
}

int base_path(lua_State* L) {
    self(L, "base_path");
    return kvl::script::push_text(L, ApplicationInfo::instance()->_start_directory);
}

int short_game_name(lua_State* L) { return kvl::script::push_text(L, self(L, "short_game_name").context()._short_name); }
int long_game_name(lua_State* L) { return kvl::script::push_text(L, self(L, "long_game_name").context()._long_name); }
int full_game_name(lua_State* L) { return kvl::script::push_text(L, self(L, "full_game_name").context()._full_name); }

int date(lua_State* L) {
    self(L, "date");
    return kvl::script::push_text(L, formatted_date(has_argument(L, 2) ? string_argument(L, 2) : std::string()));
}

int host_name_method(lua_State* L) {
    self(L, "host_name");
    return kvl::script::push_text(L, host_name());
}

int get_sid(lua_State* L) {
    self(L, "get_sid");
    return kvl::script::push_text(L, user_sid());
}

// system(command, hidden [, wait]): -1 when it cannot start; 1 at once
// without wait; else its exit status.
int system(lua_State* L) {
    self(L, "system");
    const std::string command = string_argument(L, 2);
    const bool hidden = lua_toboolean(L, 3) != 0;
    const bool wait = has_argument(L, 4) && lua_toboolean(L, 4) != 0;
    const std::string& directory = ApplicationInfo::instance()->_start_directory;
    const int result = kvl::run_process(command, false, hidden, wait, directory.empty() ? nullptr : directory.c_str());
    lua_pushnumber(L, static_cast<lua_Number>(result));
    return 1;
}

int md5_encrypt(lua_State* L) {
    self(L, "md5_encrypt");
    kvl::MD5 digest(string_argument(L, 2));
    return kvl::script::push_text(L, digest.hex_digest());
}

int nice_path_method(lua_State* L) {
    self(L, "nice_path");
    const std::string path = string_argument(L, 2);
    const bool trailing = lua_toboolean(L, 3) != 0;
    const bool leading = has_argument(L, 4) && lua_toboolean(L, 4) != 0;
    return kvl::script::push_text(L, nice_path(path, trailing, leading));
}

} // namespace

void add_identity_rows(Rows& rows) {
    using kvl::lua_guarded;
    rows.insert(rows.end(), {
        {"version", lua_guarded<version>},
        {"branch", lua_guarded<branch>},
        {"base_path", lua_guarded<base_path>},
        {"short_game_name", lua_guarded<short_game_name>},
        {"long_game_name", lua_guarded<long_game_name>},
        {"full_game_name", lua_guarded<full_game_name>},
        {"date", lua_guarded<date>},
        {"host_name", lua_guarded<host_name_method>},
        {"get_sid", lua_guarded<get_sid>},
        {"system", lua_guarded<system>},
        {"md5_encrypt", lua_guarded<md5_encrypt>},
        {"nice_path", lua_guarded<nice_path_method>},
    });
}

} // namespace application_script

// The online layer has no user or utility interface yet: no user id and the
// application id 0.
void Application::log_version() {
    const ApplicationInfo& info = *ApplicationInfo::instance();
    const std::string user_id;
    const uint32_t app_id = 0;
    kvl::log_inf << "[Application] Application version " << info._version << " (data version " << info._revision
                 << ")" << "(appid " << app_id << ")" << " (userid " << user_id << ")" << std::endl;
}
