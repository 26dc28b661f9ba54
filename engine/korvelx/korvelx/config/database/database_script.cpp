// The script class "Database": tools edit writeable databases through it and
// the game reads its main database. Entries go to scripts only as new heap
// copies that the scripts own, so no script ever holds an entry that lives
// inside a database.
#include "korvelx/config/database/database_script.h"

#include "korvelx/config/database/database.h"

#include "korvelx/config/database/entry_properties.h"
#include "korvelx/config/database/main_database.h"
#include "korvelx/config/node.h"
#include "korvelx/script/classes/script_file.h"
#include "korvelx/script/binding/convert.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/utility/error.h"

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kvl {

namespace {

using script::push_text;
namespace stubs {

Database& self(lua_State* L, const char* method) { return *script::stub_object<Database>(L, method); }

// The database of a method that changes it: the game's own database is
// read-only, and changing it is the script's mistake.
Database& writeable_self(lua_State* L, const char* method) {
    Database& database = self(L, method);
    if (database.readonly())
        script::refuse_argument(L, (std::string("Database:") + method).c_str(), 1, "database", "a writeable database",
                                "a read-only database");
    return database;
}

// The arguments after self.
int argument_count(lua_State* L) { return lua_gettop(L) - 1; }

// A copy of the slot's text (numbers count as their text) interned, else the
// empty name. The copy keeps lua_tostring from turning a table key into a
// string in place, which would derail lua_next.
idstring name_at(lua_State* L, int index) {
    lua_pushvalue(L, index);
    const idstring name = script::StackValue(L, -1).to_idstring();
    lua_pop(L, 1);
    return name;
}

// A table of property name to value as a property vector, ordered by key text
// as entries read from files are; anything but a table is no properties.
KeyValuePairs properties_at(lua_State* L, int index) {
    KeyValuePairs properties;
    index = script::absolute_index(L, index);
    if (!lua_istable(L, index))
        return properties;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        set_property(properties, name_at(L, -2), name_at(L, -1));
        lua_pop(L, 1);
    }
    sort_properties_by_key_text(properties);
    return properties;
}

const DatabaseEntry& entry_argument(lua_State* L, int index, const char* method) {
    const DatabaseEntry* entry = script::reference_cast<DatabaseEntry>(L, index);
    if (entry == nullptr)
        script::refuse_argument(L, (std::string("Database:") + method).c_str(), index, "entry", "a live DatabaseEntry",
                                script::argument_text(L, index));
    return *entry;
}

// Pushes a script-owned copy of entry; nil when no copy can be had.
void push_entry_copy(lua_State* L, const DatabaseEntry& entry) {
    std::unique_ptr<DatabaseEntry> copy(entry.new_script_copy());
    if (!copy) {
        lua_pushnil(L);
        return;
    }
    copy->push(L);
    // The userdata's collection deletes the copy from here on.
    copy.release();
}

// Pushes a new array of script copies of entries.
void push_entry_array(lua_State* L, const std::vector<const DatabaseEntry*>& entries) {
    lua_createtable(L, static_cast<int>(entries.size()), 0);
    int i = 0;
    for (const DatabaseEntry* entry : entries) {
        push_entry_copy(L, *entry);
        lua_rawseti(L, -2, ++i);
    }
}

// The selection of commit_changes and revert_changes: one live entry, or the
// values of a table, each of which must be a live entry.
Database::EntrySet selection_at(lua_State* L, int index, const char* call) {
    Database::EntrySet selection;
    if (const DatabaseEntry* entry = script::reference_cast<DatabaseEntry>(L, index)) {
        selection.insert(*entry);
        return selection;
    }
    if (index > lua_gettop(L) || !lua_istable(L, index))
        script::refuse_argument(L, call, index, "selection", "a live DatabaseEntry or a table of them",
                                script::argument_text(L, index));
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        const DatabaseEntry* entry = script::reference_cast<DatabaseEntry>(L, -1);
        if (!entry) {
            const std::string value = "a table holding " + script::argument_text(L, -1);
            lua_pop(L, 2);
            script::refuse_argument(L, call, index, "selection", "a live DatabaseEntry or a table of them", value);
        }
        selection.insert(*entry);
        lua_pop(L, 1);
    }
    return selection;
}

// Refuses a call whose count of arguments after self is outside [low, high].
void check_argument_count(lua_State* L, const char* call, int low, int high) {
    const int count = argument_count(L);
    if (count < low)
        script::refuse_argument(L, call, count + 2, nullptr, "a value", "no value");
    if (count > high)
        script::refuse_argument(L, call, high + 2, nullptr, "no value", script::argument_text(L, high + 2));
}

int add(lua_State* L) {
    Database& database = writeable_self(L, "add");
    const DatabaseEntry& stored = database.create_entry(script::idstring_argument(L, 2), script::idstring_argument(L, 3),
                                                        properties_at(L, 4), script::idstring_argument(L, 5));
    push_entry_copy(L, stored);
    return 1;
}

int rename(lua_State* L) {
    Database& database = writeable_self(L, "rename");
    const DatabaseEntry& entry = entry_argument(L, 2, "rename");
    const DatabaseEntry& stored = database.rename(entry, script::idstring_argument(L, 3),
                                                  script::idstring_argument(L, 4), properties_at(L, 5));
    push_entry_copy(L, stored);
    return 1;
}

int remove(lua_State* L) {
    Database& database = writeable_self(L, "remove");
    database.remove_entry(script::idstring_argument(L, 2), script::idstring_argument(L, 3), properties_at(L, 4));
    return 0;
}

// has(type, name): whether the best variant for the globals exists;
// has(type, name, properties): whether exactly that key is in the index.
int script_has(lua_State* L) {
    const Database& database = self(L, "has");
    check_argument_count(L, "Database:has", 2, 3);
    const int count = argument_count(L);
    const idstring type = script::idstring_argument(L, 2);
    const idstring name = script::idstring_argument(L, 3);
    const bool found = count == 2 ? database.lookup(type, name).valid()
                                  : database.contains(type, name, properties_at(L, 4));
    lua_pushboolean(L, found);
    return 1;
}

// lookup(type, name [, properties]): a copy of the best variant, the invalid
// entry when none fits; the table replaces the globals as the query.
int script_lookup(lua_State* L) {
    const Database& database = self(L, "lookup");
    check_argument_count(L, "Database:lookup", 2, 3);
    const int count = argument_count(L);
    const idstring type = script::idstring_argument(L, 2);
    const idstring name = script::idstring_argument(L, 3);
    push_entry_copy(L, count == 2 ? database.lookup(type, name) : database.find(type, name, properties_at(L, 4)));
    return 1;
}

// all(unique [, type [, name]]): the entries of the range in key order; with
// unique, each type and name's best variant for the globals once.
int all(lua_State* L) {
    const Database& database = self(L, "all");
    check_argument_count(L, "Database:all", 1, 3);
    const int count = argument_count(L);
    const bool unique = lua_toboolean(L, 2) != 0;

    const Database::KeyIndex& index = database.key_index();
    auto first = index.begin();
    auto last = index.end();
    if (count == 2) {
        std::tie(first, last) = index.equal_range(DatabaseKeyType{script::idstring_argument(L, 3)});
    } else if (count == 3) {
        std::tie(first, last) = index.equal_range(
            DatabaseKeyTypeName{script::idstring_argument(L, 3), script::idstring_argument(L, 4)});
    }

    std::vector<const DatabaseEntry*> taken;
    std::set<std::pair<idstring, idstring>> met;
    for (auto key = first; key != last; ++key) {
        if (!unique) {
            taken.push_back(&database.entries()[key->position]);
            continue;
        }
        if (!met.insert({key->type, key->name}).second)
            continue;
        const DatabaseEntry& best = database.lookup(key->type, key->name);
        if (best.valid())
            taken.push_back(&best);
    }
    push_entry_array(L, taken);
    return 1;
}

// The file scripts own; nil when it did not open.
int open(lua_State* L) {
    Database& database = self(L, "open");
    const DatabaseEntry& entry = entry_argument(L, 2, "open");
    const std::string mode = script::string_argument(L, 3);
    if (database.readonly() && mode != "r")
        script::refuse_argument(L, "Database:open", 3, "mode", "\"r\" on a read-only database",
                                script::argument_text(L, 3));
    std::unique_ptr<ScriptFile> file(database.open(entry, mode));
    if (!file || !file->valid()) {
        lua_pushnil(L);
        return 1;
    }
    file->push(L);
    file.release();
    return 1;
}

int load_node(lua_State* L) {
    Database& database = self(L, "load_node");
    const DatabaseEntry& entry = entry_argument(L, 2, "load_node");
    // Owned by the script from the moment its handle exists.
    auto node = std::make_unique<Node>(idstring(), true);
    database.read_entry_node(entry, *node);
    node->push(L);
    node.release();
    return 1;
}

int save_node(lua_State* L) {
    Database& database = self(L, "save_node");
    const Node* node = script::reference_cast<Node>(L, 2);
    if (node == nullptr)
        script::refuse_argument(L, "Database:save_node", 2, "node", "a live Node", script::argument_text(L, 2));
    database.save_node(*node, entry_argument(L, 3, "save_node"));
    return 0;
}

int save(lua_State* L) {
    writeable_self(L, "save").save(false);
    return 0;
}

int load(lua_State* L) {
    lua_pushboolean(L, writeable_self(L, "load").load());
    return 1;
}

// commit_changes(message, selection): the commit's outcome as text.
int commit_local_changes(lua_State* L) {
    Database& database = writeable_self(L, "commit_changes");
    const std::string message = script::string_argument(L, 2);
    const std::string outcome = database.commit(message, selection_at(L, 3, "Database:commit_changes"));
    return push_text(L, outcome);
}

// revert_changes(selection): whether the revert succeeded.
int revert_local_changes(lua_State* L) {
    Database& database = writeable_self(L, "revert_changes");
    lua_pushboolean(L, database.revert(selection_at(L, 2, "Database:revert_changes")));
    return 1;
}

// An array of {entry = copy, change = operation name} in list order.
int local_changes(lua_State* L) {
    const Database& database = self(L, "local_changes");
    const Database::LocalChanges& changes = database.local_changes();
    lua_createtable(L, static_cast<int>(changes.size()), 0);
    int i = 0;
    for (const Database::LocalChange& change : changes) {
        lua_createtable(L, 0, 2);
        push_entry_copy(L, change.entry);
        lua_setfield(L, -2, "entry");
        lua_pushstring(L, local_change_operation_name(change.operation));
        lua_setfield(L, -2, "change");
        lua_rawseti(L, -2, ++i);
    }
    return 1;
}

int property_names(lua_State* L) {
    const std::vector<idstring>& order = self(L, "property_names").property_order();
    lua_createtable(L, static_cast<int>(order.size()), 0);
    int i = 0;
    for (const idstring property : order) {
        lua_pushstring(L, property.c_str());
        lua_rawseti(L, -2, ++i);
    }
    return 1;
}

int root(lua_State* L) { return push_text(L, self(L, "root").root()); }

} // namespace stubs
} // namespace

void Database::register_script_methods(script::ClassBinding<Database>& binding) {
    binding.function("add", lua_guarded<stubs::add>);
    binding.function("rename", lua_guarded<stubs::rename>);
    binding.function("remove", lua_guarded<stubs::remove>);
    binding.function("has", lua_guarded<stubs::script_has>);
    binding.function("lookup", lua_guarded<stubs::script_lookup>);
    binding.function("all", lua_guarded<stubs::all>);
    binding.function("open", lua_guarded<stubs::open>);
    binding.function("load_node", lua_guarded<stubs::load_node>);
    binding.function("save_node", lua_guarded<stubs::save_node>);
    binding.function("save", lua_guarded<stubs::save>);
    binding.function("load", lua_guarded<stubs::load>);
    binding.function("commit_changes", lua_guarded<stubs::commit_local_changes>);
    binding.function("revert_changes", lua_guarded<stubs::revert_local_changes>);
    binding.function("local_changes", lua_guarded<stubs::local_changes>);
    binding.function("property_names", lua_guarded<stubs::property_names>);
    binding.function("root", lua_guarded<stubs::root>);
}

void set_database_global(lua_State* L) {
    if (MainDatabase* main = MainDatabase::instance())
        main->push(L);
    else
        lua_pushnil(L);
    lua_setglobal(L, "Database");
}

} // namespace kvl
