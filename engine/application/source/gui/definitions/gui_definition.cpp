#include "gui/definitions/gui_definition.h"

#include "gui/definitions/definition_nodes.h"
#include "gui/gui.h"
#include "gui/gui_panel.h"

#include "korvelx/config/database/main_database.h"
#include "korvelx/config/node.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/script_state.h"
#include "korvelx/utility/log.h"

#include <algorithm>
#include <ostream>
#include <vector>

namespace gui {

namespace {
namespace definition_build {

const kvl::idstring key_script("script");
const kvl::idstring key_preload("preload");
const kvl::idstring key_panel("panel");
const kvl::idstring key_gui("gui");
const kvl::idstring key_object("object");

// The definitions being built on this thread, outermost first: a nested
// "gui" node naming one of them would build without end.
thread_local std::vector<kvl::idstring> building;

struct Building {
    explicit Building(kvl::idstring name) { building.push_back(name); }
    ~Building() { building.pop_back(); }
    Building(const Building&) = delete;
    Building& operator=(const Building&) = delete;
};

} // namespace definition_build
} // namespace

kvl::idstring definition_argument(lua_State* L, int index, const char* call) {
    if (lua_type(L, index) != LUA_TSTRING && lua_type(L, index) != LUA_TNUMBER)
        kvl::script::refuse_argument(L, call, index, "name", "a gui definition's name",
                                     kvl::script::argument_text(L, index));
    const kvl::idstring name = kvl::script::name_argument(L, index, call, "name");
    if (!kvl::MainDatabase::find(kvl::idstring("gui"), name).valid())
        kvl::script::refuse_argument(L, call, index, "name", "the name of a gui entry in the database",
                                     kvl::script::argument_text(L, index));
    return name;
}

Object* create_gui(Panel& panel, lua_State* L, kvl::idstring name, int settings) {
    using namespace definition_build;
    if (settings != 0)
        settings = kvl::script::absolute_index(L, settings);
    if (std::find(building.begin(), building.end(), name) != building.end()) {
        kvl::log_err << "Gui " << name.c_str() << " builds itself through its own gui nodes; the node builds nothing."
                     << std::endl;
        return nullptr;
    }
    Gui* owner = panel.workspace() ? panel.workspace()->gui() : nullptr;
    kvl::Node* definition = owner ? owner->preload_cache().definition(name) : nullptr;
    if (!definition) {
        kvl::log_err << "Gui " << name.c_str() << " has no definition to build." << std::endl;
        return nullptr;
    }
    Object* object = nullptr;
    {
        const Building mark(name);
        object = instantiate_definition(L, name, *definition, panel);
    }
    if (object && settings != 0 && lua_type(L, settings) == LUA_TTABLE)
        object->configure(L, settings);
    return object;
}

Object* instantiate_definition(lua_State* L, kvl::idstring name, const kvl::Node& definition, Panel& panel) {
    const kvl::script::StackGuard guard(L);
    // Made in the calling state: a gui on the loading screen's thread builds
    // definitions in its own state.
    const kvl::script::Stack made =
        kvl::script::State(L).run_string("local t = {__index = _G} setmetatable(t,t) return t");
    const int environment = made.first();
    Object* first = build_from_xml(L, panel, definition, environment);
    if (!first) {
        kvl::log_err << "Gui " << name.c_str() << " makes no object at its top level; nothing is returned."
                     << std::endl;
        return nullptr;
    }
    first->script().set(L, environment);
    return first;
}

Object* build_from_xml(lua_State* L, Panel& panel, const kvl::Node& node, int environment) {
    using namespace definition_build;
    environment = kvl::script::absolute_index(L, environment);
    Object* first = nullptr;
    for (const kvl::Node& child : node.children()) {
        const kvl::idstring kind = child.name();
        if (kind == key_script) {
            const kvl::script::StackGuard guard(L);
            run_definition_script(L, child.data(), panel, environment);
            continue;
        }
        if (kind == key_preload)
            continue;
        Object* object = nullptr;
        if (kind == key_gui) {
            object = create_gui(panel, L, child.parameter_id(key_object), 0);
            // A nested definition that built nothing has nothing to configure.
            if (!object)
                continue;
        } else {
            object = create_node_object(panel, kind);
            if (!object) {
                kvl::log_err << "Gui definition node " << kind.c_str() << " is not known; it is skipped." << std::endl;
                continue;
            }
        }
        if (!first)
            first = object;
        configure_from_xml(L, *object, child, environment);
        if (!object->name().empty()) {
            object->push(L);
            lua_setfield(L, environment, object->name().c_str());
        }
        if (kind == key_panel) {
            build_from_xml(L, static_cast<Panel&>(*object), child, environment);
        } else if (!child.data().empty()) {
            const kvl::script::StackGuard guard(L);
            run_definition_script(L, child.data(), *object, environment);
        }
    }
    return first;
}

void configure_from_xml(lua_State* L, Object& object, const kvl::Node& node, int environment) {
    const kvl::script::StackGuard guard(L);
    environment = kvl::script::absolute_index(L, environment);
    lua_newtable(L);
    const int table = lua_gettop(L);
    for (const kvl::Node::Parameter& parameter : node.parameters()) {
        const std::string key = parameter.first.to_string();
        if (key.size() >= 2 && key.compare(key.size() - 2, 2, "_s") == 0) {
            lua_pushlstring(L, parameter.second.data(), parameter.second.size());
            lua_setfield(L, table, key.substr(0, key.size() - 2).c_str());
            continue;
        }
        const kvl::script::StackGuard run_guard(L);
        const kvl::script::Stack results = run_definition_script(L, "return " + parameter.second, object, environment);
        if (results.top() >= results.first())
            lua_pushvalue(L, results.first());
        else
            lua_pushnil(L);
        lua_setfield(L, table, key.c_str());
    }
    object.configure(L, table);
}

kvl::script::Stack run_definition_script(lua_State* L, const std::string& text, Object& self, int environment) {
    environment = kvl::script::absolute_index(L, environment);
    self.push(L);
    lua_setfield(L, environment, "self");
    lua_pushcfunction(L, kvl::LuaInterpreter::report_error);
    const int reporter = lua_gettop(L);
    kvl::script::State state(L);
    state.load_string(text);
    lua_pushvalue(L, environment);
    lua_setfenv(L, -2);
    self.push(L);
    return state.call(reporter, lua_gettop(L));
}

} // namespace gui
