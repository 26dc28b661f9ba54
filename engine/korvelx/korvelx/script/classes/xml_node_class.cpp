// The script class "XMLNode": read-only access to parsed XML.
#include "korvelx/script/classes/xml_node_iterator.h"
#include "korvelx/script/binding/reference_class.h"
#include "korvelx/utility/xml/xml_node.h"
#include "korvelx/script/binding/convert.h"

#include <string>

namespace kvl {

namespace {

using script::push_text;
using script::stub_object;

XMLNode* self(lua_State* L, const char* method) { return stub_object<XMLNode>(L, method); }

void push_node(lua_State* L, XMLNode* node) {
    if (node)
        node->push(L);
    else
        lua_pushnil(L);
}

int script_name(lua_State* L) {
    const idstring text = self(L, "name")->name();
    push_text(L, text.to_string());
    return 1;
}

int script_has_parameter(lua_State* L) {
    XMLNode* node = self(L, "has_parameter");
    lua_pushboolean(L, node->has_parameter(script::idstring_argument(L, 2)));
    return 1;
}

int script_parameter(lua_State* L) {
    XMLNode* node = self(L, "parameter");
    const auto found = node->find_parameter(script::idstring_argument(L, 2));
    push_text(L, found == node->parameter_list().end() ? std::string() : found->second);
    return 1;
}

int script_parameter_map(lua_State* L) {
    XMLNode* node = self(L, "parameter_map");
    lua_createtable(L, 0, static_cast<int>(node->parameter_list().size()));
    for (const XMLNode::Parameter& entry : node->parameter_list()) {
        push_text(L, entry.first.to_string());
        push_text(L, entry.second);
        lua_rawset(L, -3);
    }
    return 1;
}

// Calls the function with each child of that name. The callback may drop the
// last handle of the document; the walk stops once the node is gone.
int script_for_each(lua_State* L) {
    self(L, "for_each");
    const idstring wanted = script::idstring_argument(L, 2);
    for (int i = 0;; ++i) {
        XMLNode* node = script::reference_cast<XMLNode>(L, 1);
        if (!node || i >= node->num_children())
            break;
        XMLNode* child = node->child(i);
        if (!child || child->name() != wanted)
            continue;
        lua_pushvalue(L, 3);
        child->push(L);
        lua_call(L, 1, 0);
    }
    return 0;
}

int script_child(lua_State* L) {
    XMLNode* node = self(L, "child");
    push_node(L, node->child(static_cast<int>(lua_tointeger(L, 2))));
    return 1;
}

int script_num_children(lua_State* L) {
    lua_pushinteger(L, self(L, "num_children")->num_children());
    return 1;
}

int script_child_vector(lua_State* L) {
    XMLNode* node = self(L, "child_vector");
    lua_newtable(L);
    int index = 1;
    for (XMLNode* child : node->child_list()) {
        if (!child || child->kind() != XMLNode::ELEMENT)
            continue;
        child->push(L);
        lua_rawseti(L, -2, index++);
    }
    return 1;
}

// One step of a children loop: upvalue 1 is the node's handle, which keeps a
// document handed to scripts alive for as long as the loop runs. A node gone
// meanwhile (another owner deleted it) ends the loop.
int script_children_step(lua_State* L) {
    XMLNode* node = script::reference_cast<XMLNode>(L, lua_upvalueindex(1));
    if (!node || !script::is_value<XMLNodeIterator>(L, 1))
        return 0;
    auto* state = static_cast<XMLNodeIteratorData*>(lua_touserdata(L, 1));
    const auto& children = node->child_list();
    if (state->children != &children || state->position >= static_cast<int32_t>(children.size()))
        return 0;
    ++state->position;
    if (state->position >= static_cast<int32_t>(children.size()))
        return 0;
    push_node(L, children[static_cast<size_t>(state->position)]);
    return 1;
}

int script_children(lua_State* L) {
    XMLNode* node = self(L, "children");
    lua_pushvalue(L, 1);
    lua_pushcclosure(L, lua_guarded<&script_children_step>, 1);
    XMLNodeIterator(node->child_list()).push(L);
    return 2;
}

int script_file(lua_State* L) {
    push_text(L, self(L, "file")->file());
    return 1;
}

int script_line(lua_State* L) {
    lua_pushinteger(L, self(L, "line")->line());
    return 1;
}

int script_data(lua_State* L) {
    push_text(L, self(L, "data")->data());
    return 1;
}

// Two XMLNode handles are equal when they name the same node, gone or not;
// anything else gives no answer.
int script_equal(lua_State* L) {
    if (!script::is_reference_userdata(L, 1) || !script::is_reference_userdata(L, 2))
        return 0;
    script::push_class_table(L, XMLNode::class_index());
    const int table = lua_gettop(L);
    for (int i = 1; i <= 2; ++i) {
        if (!lua_getmetatable(L, i) || !lua_rawequal(L, -1, table))
            return 0;
        lua_pop(L, 1);
        // The metatable can be given to a handle of another class: a live
        // object must be a node itself.
        const ScriptReferenceBase* object = script::handle_object(L, i);
        if (object && !object->is_a(XMLNode::TYPE_ID))
            return 0;
    }
    lua_pushboolean(L, script::handle_object(L, 1) == script::handle_object(L, 2));
    return 1;
}

} // namespace

void XMLNode::register_script_methods(script::ClassBinding<XMLNode>& binding) {
    // The iterator type travels with the class that hands it out.
    XMLNodeIterator::bind(binding.state());
    binding.function("__eq", lua_guarded<&script_equal>);
    binding.function("name", lua_guarded<&script_name>);
    binding.function("has_parameter", lua_guarded<&script_has_parameter>);
    binding.function("parameter", lua_guarded<&script_parameter>);
    binding.function("parameter_map", lua_guarded<&script_parameter_map>);
    binding.function("parameters", lua_guarded<&script_parameter_map>);
    binding.function("for_each", lua_guarded<&script_for_each>);
    binding.function("child", lua_guarded<&script_child>);
    binding.function("num_children", lua_guarded<&script_num_children>);
    binding.function("child_vector", lua_guarded<&script_child_vector>);
    binding.function("children", lua_guarded<&script_children>);
    binding.function("file", lua_guarded<&script_file>);
    binding.function("line", lua_guarded<&script_line>);
    binding.function("data", lua_guarded<&script_data>);
}

} // namespace kvl
