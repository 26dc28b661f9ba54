// The script class "Node": its methods, in the order scripts have always
// seen them registered, and "__call" on the class to make a node.
#include "korvelx/config/node.h"

#include "korvelx/config/xmlparse.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/binding/convert.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/utility/error.h"

#include <climits>
#include <memory>
#include <string>

namespace kvl {

namespace {

using script::push_text;
namespace stubs {

Node& self(lua_State* L, const char* method) { return *script::stub_object<Node>(L, method); }

// An index read as it is: an integer that does not fit stays out of range
// instead of wrapping into the lists.
int index_argument(lua_State* L, int index) {
    const lua_Integer value = lua_tointeger(L, index);
    return value < 0 || value > INT_MAX ? -1 : static_cast<int>(value);
}

Node& node_argument(lua_State* L, int index, const char* method) {
    Node* node = script::reference_cast<Node>(L, index);
    if (!node)
        script::refuse_argument(L, (std::string("Node:") + method).c_str(), index, "node", "a live node",
                                script::argument_text(L, index));
    return *node;
}

int push_node(lua_State* L, Node& node) {
    node.push(L);
    return 1;
}

// The script owns the node from the moment its handle exists.
int push_owned(lua_State* L, std::unique_ptr<Node> node) {
    node->push(L);
    node.release();
    return 1;
}

std::unique_ptr<Node> new_owned_node(idstring name) { return std::make_unique<Node>(name, true); }

int parameter(lua_State* L) {
    const Node& node = self(L, "parameter");
    const idstring name = script::idstring_argument(L, 2);
    if (!node.has_parameter(name))
        return 0;
    return push_text(L, node.parameter(name));
}

int parameter_key(lua_State* L) {
    const Node& node = self(L, "parameter_key");
    return push_text(L, node.parameter_at(index_argument(L, 2)).first.to_string());
}

int parameter_value(lua_State* L) {
    const Node& node = self(L, "parameter_value");
    return push_text(L, node.parameter_at(index_argument(L, 2)).second);
}

int child(lua_State* L) {
    Node& node = self(L, "child");
    return push_node(L, node.child(index_argument(L, 2)));
}

// Of repeated names the last value wins.
int parameters(lua_State* L) {
    const Node& node = self(L, "parameters");
    lua_createtable(L, 0, node.num_parameters());
    for (const Node::Parameter& parameter : node.parameters()) {
        const std::string key = parameter.first.to_string();
        lua_pushlstring(L, key.data(), key.size());
        lua_pushlstring(L, parameter.second.data(), parameter.second.size());
        lua_rawset(L, -3);
    }
    return 1;
}

int keys(lua_State* L) {
    const Node& node = self(L, "keys");
    lua_createtable(L, node.num_parameters(), 0);
    int i = 1;
    for (const Node::Parameter& parameter : node.parameters()) {
        const std::string key = parameter.first.to_string();
        lua_pushlstring(L, key.data(), key.size());
        lua_rawseti(L, -2, i++);
    }
    return 1;
}

// Upvalues: the node's handle and the next position. A node that died
// meanwhile ends the walk.
int next_child(lua_State* L) {
    Node* node = script::reference_cast<Node>(L, lua_upvalueindex(1));
    const int next = static_cast<int>(lua_tointeger(L, lua_upvalueindex(2)));
    if (!node || next >= node->num_children()) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushinteger(L, next + 1);
    lua_replace(L, lua_upvalueindex(2));
    return push_node(L, node->child(next));
}

int children(lua_State* L) {
    self(L, "children");
    lua_pushvalue(L, 1);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, lua_guarded<next_child>, 2);
    return 1;
}

int copy(lua_State* L) {
    const Node& node = self(L, "copy");
    std::unique_ptr<Node> result = new_owned_node(idstring());
    *result = node;
    return push_owned(L, std::move(result));
}

int make_child(lua_State* L) {
    Node& node = self(L, "make_child");
    return push_node(L, node.make_child(script::idstring_argument(L, 2)));
}

int make_child_at(lua_State* L) {
    Node& node = self(L, "make_child_at");
    const Node fresh(script::idstring_argument(L, 2), false);
    return push_node(L, node.insert_child(index_argument(L, 3), fresh));
}

int add_child(lua_State* L) {
    Node& node = self(L, "add_child");
    const Node& other = node_argument(L, 2, "add_child");
    return push_node(L, node.insert_child(node.num_children(), other));
}

int index_of_child(lua_State* L) {
    const Node& node = self(L, "index_of_child");
    lua_pushinteger(L, node.index_of_child(node_argument(L, 2, "index_of_child")));
    return 1;
}

int insert_child_at(lua_State* L) {
    Node& node = self(L, "insert_child_at");
    const Node& other = node_argument(L, 2, "insert_child_at");
    return push_node(L, node.insert_child(index_argument(L, 3), other));
}

int remove_child_at(lua_State* L) {
    self(L, "remove_child_at").remove_child(index_argument(L, 2));
    return 0;
}

// A dead handle prints as the other bound classes print one.
int to_text(lua_State* L) {
    const Node* node = script::reference_cast<Node>(L, 1);
    return push_text(L, node ? node->to_xml() : std::string("[Node NULL]"));
}

int read_xml(lua_State* L) {
    Node& node = self(L, "read_xml");
    const std::string& text = script::string_argument(L, 2);
    script::refused_as(L, "Node:read_xml", 2, "text", "XML text that parses", script::argument_text(L, 2), [&] {
        parse_xml_into(node, text);
        return 0;
    });
    return 0;
}

// Called on the class: the text is the first argument.
int from_xml(lua_State* L) {
    std::unique_ptr<Node> node = new_owned_node(idstring());
    const std::string& text = script::string_argument(L, 1);
    script::refused_as(L, "Node:from_xml", 1, "text", "XML text that parses", script::argument_text(L, 1), [&] {
        parse_xml_into(*node, text);
        return 0;
    });
    return push_owned(L, std::move(node));
}

int line_number(lua_State* L) {
    self(L, "line_number");
    lua_pushinteger(L, 0);
    return 1;
}

// Node() or Node(name): argument 1 is the class table.
int call_class(lua_State* L) { return push_owned(L, new_owned_node(script::idstring_argument(L, 2))); }

} // namespace stubs
} // namespace

void Node::register_script_methods(script::ClassBinding<Node>& binding) {
    binding.method<&Node::name>("name");
    binding.method<&Node::data>("data");
    binding.method<&Node::has_parameter>("has_parameter");
    binding.function("parameter", lua_guarded<stubs::parameter>);
    binding.method<&Node::num_parameters>("num_parameters");
    binding.function("parameter_key", lua_guarded<stubs::parameter_key>);
    binding.function("parameter_value", lua_guarded<stubs::parameter_value>);
    binding.method<&Node::num_children>("num_children");
    binding.function("child", lua_guarded<stubs::child>);
    binding.function("parameters", lua_guarded<stubs::parameters>);
    binding.function("parameter_map", lua_guarded<stubs::parameters>);
    binding.function("keys", lua_guarded<stubs::keys>);
    binding.function("children", lua_guarded<stubs::children>);
    binding.function("copy", lua_guarded<stubs::copy>);
    binding.method<&Node::set_name>("set_name");
    binding.method<&Node::set_data>("set_data");
    binding.method<static_cast<void (Node::*)(idstring, const std::string&)>(&Node::set_parameter)>("set_parameter");
    binding.method<&Node::clear_parameter>("clear_parameter");
    binding.function("make_child", lua_guarded<stubs::make_child>);
    binding.function("make_child_at", lua_guarded<stubs::make_child_at>);
    binding.function("add_child", lua_guarded<stubs::add_child>);
    binding.function("index_of_child", lua_guarded<stubs::index_of_child>);
    binding.function("insert_child_at", lua_guarded<stubs::insert_child_at>);
    binding.function("remove_child_at", lua_guarded<stubs::remove_child_at>);
    binding.method<&Node::to_xml>("to_xml");
    binding.function("__tostring", lua_guarded<stubs::to_text>);
    binding.function("tostring", lua_guarded<stubs::to_text>);
    binding.function("read_xml", lua_guarded<stubs::read_xml>);
    binding.function("from_xml", lua_guarded<stubs::from_xml>);
    binding.function("line_number", lua_guarded<stubs::line_number>);

    lua_State* L = binding.state();
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, lua_guarded<stubs::call_class>);
    lua_setfield(L, -2, "__call");
    lua_setmetatable(L, binding.table());
}

} // namespace kvl
