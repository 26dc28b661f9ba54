// The script class "DatabaseEntry". Scripts only ever hold their own copies
// of entries, so every method reads; none changes a database.
#include "korvelx/config/database/database_entry.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/utility/error.h"

#include <string>

namespace kvl {

namespace {

using script::push_text;
namespace stubs {

const DatabaseEntry& self(lua_State* L, const char* method) { return *script::stub_object<DatabaseEntry>(L, method); }

int push_name(lua_State* L, idstring name) {
    lua_pushstring(L, name.c_str());
    return 1;
}

// The position of argument 2 among the entry's properties; an index outside
// them is a script error, never a read past the vector.
int property_index(lua_State* L, const DatabaseEntry& entry, const char* method) {
    const lua_Number index = lua_tonumber(L, 2);
    const int count = entry.properties().size();
    if (!lua_isnumber(L, 2) || !(index >= 0) || index >= static_cast<lua_Number>(count)) {
        throw ErrorWithCStack(std::string("DatabaseEntry:") + method + "(): index " + script::string_at(L, 2) +
                              " outside the " + std::to_string(count) + " properties");
    }
    return static_cast<int>(index);
}

int type(lua_State* L) { return push_name(L, self(L, "type").type()); }
int name(lua_State* L) { return push_name(L, self(L, "name").name()); }
int extension(lua_State* L) { return push_name(L, self(L, "extension").extension()); }

int has_property(lua_State* L) {
    lua_pushboolean(L, self(L, "has_property").has_property(script::idstring_argument(L, 2)));
    return 1;
}

int property(lua_State* L) { return push_name(L, self(L, "property").property(script::idstring_argument(L, 2))); }

int num_properties(lua_State* L) {
    lua_pushinteger(L, self(L, "num_properties").properties().size());
    return 1;
}

int property_key(lua_State* L) {
    const DatabaseEntry& entry = self(L, "property_key");
    return push_name(L, entry.properties().key(property_index(L, entry, "property_key")));
}

int property_value(lua_State* L) {
    const DatabaseEntry& entry = self(L, "property_value");
    return push_name(L, entry.properties().value(property_index(L, entry, "property_value")));
}

int properties(lua_State* L) {
    const KeyValuePairs& pairs = self(L, "properties").properties();
    lua_createtable(L, 0, pairs.size());
    for (const KeyValuePairs::Pair& pair : pairs.pairs()) {
        lua_pushstring(L, pair.first.c_str());
        lua_pushstring(L, pair.second.c_str());
        lua_rawset(L, -3);
    }
    return 1;
}

int property_keys(lua_State* L) {
    const KeyValuePairs& pairs = self(L, "property_keys").properties();
    lua_createtable(L, pairs.size(), 0);
    int i = 0;
    for (const KeyValuePairs::Pair& pair : pairs.pairs()) {
        lua_pushstring(L, pair.first.c_str());
        lua_rawseti(L, -2, ++i);
    }
    return 1;
}

int valid(lua_State* L) {
    lua_pushboolean(L, self(L, "valid").valid());
    return 1;
}

int describe(lua_State* L) { return push_text(L, self(L, "describe").file_name()); }
int path(lua_State* L) { return push_text(L, self(L, "path").file_name()); }

} // namespace stubs
} // namespace

void DatabaseEntry::register_script_methods(script::ClassBinding<DatabaseEntry>& binding) {
    binding.function("type", lua_guarded<stubs::type>);
    binding.function("name", lua_guarded<stubs::name>);
    // Replaces the common "extension" key; "set_extension" stays the common one.
    binding.function("extension", lua_guarded<stubs::extension>);
    binding.function("has_property", lua_guarded<stubs::has_property>);
    binding.function("property", lua_guarded<stubs::property>);
    binding.function("num_properties", lua_guarded<stubs::num_properties>);
    binding.function("property_key", lua_guarded<stubs::property_key>);
    binding.function("property_value", lua_guarded<stubs::property_value>);
    binding.function("properties", lua_guarded<stubs::properties>);
    binding.function("property_keys", lua_guarded<stubs::property_keys>);
    binding.function("valid", lua_guarded<stubs::valid>);
    binding.function("describe", lua_guarded<stubs::describe>);
    binding.function("path", lua_guarded<stubs::path>);
}

} // namespace kvl
