// The script methods of "Http".
#include "network/http/http.h"
#include "network/http/http_text.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/binding/script_ref.h"
#include "korvelx/script/lua_boundary.h"

#include "lauxlib.h"

#include <cctype>
#include <map>
#include <optional>
#include <string>

namespace {
namespace http_stubs {

// A copy is converted, never the table's own key: converting a key in place
// would confuse lua_next.
std::string http_text_of(lua_State* L, int index) {
    lua_pushvalue(L, index);
    std::string text = kvl::script::string_at(L, -1);
    lua_pop(L, 1);
    return text;
}

std::map<std::string, std::string> header_map(lua_State* L, int table) {
    std::map<std::string, std::string> headers;
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
        headers[http_text_of(L, -2)] = http_text_of(L, -1);
        lua_pop(L, 1);
    }
    return headers;
}

std::string build_from_stack(lua_State* L, int first_line, int headers, int body) {
    std::map<std::string, std::string> pairs;
    const bool has_table = lua_istable(L, headers);
    if (has_table)
        pairs = header_map(L, headers);
    std::optional<std::string> text;
    if (lua_type(L, body) == LUA_TSTRING)
        text = kvl::script::string_at(L, body);
    return http_text::build_request(kvl::script::string_at(L, first_line), has_table ? &pairs : nullptr, text);
}

// build(first_line, headers, body) -> the request text
int build(lua_State* L) {
    kvl::script::stub_object<Http>(L, "build");
    lua_settop(L, 4);
    const std::string text = build_from_stack(L, 2, 3, 4);
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

// parse(text) -> {status, body, raw, <lower-case header name> = value ...}
int parse(lua_State* L) {
    kvl::script::stub_object<Http>(L, "parse");
    const std::string raw = kvl::script::string_argument(L, 2);
    const http_text::Response response = http_text::parse_response(raw);
    lua_newtable(L);
    auto set_field = [L](const std::string& key, const std::string& value) {
        lua_pushlstring(L, key.data(), key.size());
        lua_pushlstring(L, value.data(), value.size());
        lua_settable(L, -3);
    };
    set_field("status", response.status);
    set_field("body", response.body);
    set_field("raw", raw);
    for (const auto& [name, value] : response.headers)
        set_field(name, value);
    return 1;
}

// The address of argument 3, refused unless request takes it.
std::string address_at(lua_State* L, const char* call) {
    const std::string address = kvl::script::string_at(L, 3);
    if (!Http::is_address(address))
        kvl::script::refuse_argument(L, call, 3, "address", "an address \"a.b.c.d\" or \"a.b.c.d:port\"",
                                     kvl::script::argument_text(L, 3));
    return address;
}

// request(callback, address, text)
int request(lua_State* L) {
    Http* http = kvl::script::stub_object<Http>(L, "request");
    lua_settop(L, 4);
    const std::string address = address_at(L, "Http:request");
    const std::string text = kvl::script::string_at(L, 4);
    http->request(kvl::ScriptRef(L, 2), address, text);
    return 0;
}

bool has_content_length_key(lua_State* L, int table) {
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
        lua_pop(L, 1);
        if (lua_type(L, -1) != LUA_TSTRING)
            continue;
        std::string key = lua_tostring(L, -1);
        for (char& c : key)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (key == "content_length") {
            lua_pop(L, 1);
            return true;
        }
    }
    return false;
}

// get(callback, address, path, headers, body)
int get(lua_State* L) {
    Http* http = kvl::script::stub_object<Http>(L, "get");
    lua_settop(L, 6);
    const std::string address = address_at(L, "Http:get");
    if (lua_type(L, 6) == LUA_TSTRING) {
        if (!lua_istable(L, 5)) {
            lua_newtable(L);
            lua_replace(L, 5);
        }
        // The script's own table is changed, as scripts expect.
        if (!has_content_length_key(L, 5)) {
            lua_pushnumber(L, static_cast<lua_Number>(lua_objlen(L, 6)));
            lua_setfield(L, 5, "Content-Length");
        }
    }
    const std::string first_line = "GET " + kvl::script::string_at(L, 4) + " HTTP/1.0";
    lua_pushlstring(L, first_line.data(), first_line.size());
    const std::string text = build_from_stack(L, lua_gettop(L), 5, 6);
    http->request(kvl::ScriptRef(L, 2), address, text);
    return 0;
}

int timeout(lua_State* L) {
    Http* http = kvl::script::stub_object<Http>(L, "timeout");
    lua_pushnumber(L, http->timeout());
    return 1;
}

int set_timeout(lua_State* L) {
    Http* http = kvl::script::stub_object<Http>(L, "set_timeout");
    http->set_timeout(static_cast<float>(lua_tonumber(L, 2)));
    return 0;
}

} // namespace http_stubs
} // namespace

void Http::register_script_methods(kvl::script::ClassBinding<Http>& binding) {
    binding.function("build", kvl::lua_guarded<http_stubs::build>);
    binding.function("parse", kvl::lua_guarded<http_stubs::parse>);
    binding.function("request", kvl::lua_guarded<http_stubs::request>);
    binding.function("get", kvl::lua_guarded<http_stubs::get>);
    binding.function("timeout", kvl::lua_guarded<http_stubs::timeout>);
    binding.function("set_timeout", kvl::lua_guarded<http_stubs::set_timeout>);
}
