#pragma once
// Node: the engine's mutable configuration tree: an element with an interned
// name, an ordered list of named text parameters (names may repeat; lookups
// take the first), a data text and child elements held by value. The
// configuration XML reader fills it, the writer prints it.
//
// Children live inside their parent's list: a reference to a child is a
// reference to one place in that list, and the list's storage may move when
// it grows.
//
// Scripts see it as the class "Node"; nodes a script creates belong to the
// script and die with its last handle.
#include "korvelx/collections/idstring.h"
#include "korvelx/script/binding/script_reference.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kvl {

class XMLNode;
struct Vector3;

class Node : public ScriptReference<Node> {
public:
    static constexpr uint32_t TYPE_ID = 0x6C3A6944;
    static constexpr const char* TYPE_NAME = "Node";

    using Parameter = std::pair<idstring, std::string>;
    using Parameters = std::vector<Parameter>;
    using Children = std::vector<Node>;

    Node() = default;
    Node(idstring name, bool owned_by_script);
    // Deep copies; the new node is not owned by script.
    Node(const Node& other);
    // A moved node is a new object as far as weak handles go (its handle stays behind);
    // the subtree below it moves without being copied.
    Node(Node&& other) noexcept;
    // Replaces name, parameters, data and children; keeps the weak handle and the owned flag.
    Node& operator=(const Node& other);
    Node& operator=(Node&& other) noexcept;
    ~Node() override;

    // Deletes a node that a script created once the script lets go of it.
    void on_script_release() override;
    // A node the script owns pushes a fresh userdata each time: the main
    // interpreter's cached one would keep it reachable for ever.
    void push(lua_State* L) override;

    static void register_script_methods(script::ClassBinding<Node>& binding);

    bool owned_by_script() const { return _owned_by_script; }
    idstring name() const { return _name; }
    void set_name(idstring name) { _name = name; }
    const std::string& data() const { return _data; }
    void set_data(const std::string& data) { _data = data; }
    std::string& data_text() { return _data; }

    Parameters& parameters() { return _parameters; }
    const Parameters& parameters() const { return _parameters; }
    Children& children() { return _children; }
    const Children& children() const { return _children; }
    int num_parameters() const { return static_cast<int>(_parameters.size()); }
    int num_children() const { return static_cast<int>(_children.size()); }
    // Checked: the index must lie inside the lists.
    Node& child(int index);
    const Node& child(int index) const;
    const Parameter& parameter_at(int index) const;

    bool has_parameter(idstring name) const;
    // The value text; a shared empty text when absent.
    const std::string& parameter(idstring name) const;
    // The value interned; the empty name when absent.
    idstring parameter_id(idstring name) const;
    // Each returns whether the parameter is present and then sets out from its value.
    bool get_parameter(idstring name, bool& out) const;
    bool get_parameter(idstring name, int& out) const;
    bool get_parameter(idstring name, float& out) const;
    bool get_parameter(idstring name, idstring& out) const;
    // "%f %f %f": components that do not scan keep their values.
    bool get_parameter(idstring name, Vector3& out) const;
    bool get_parameter(idstring name, std::string& out) const;
    // names ends with the empty name; values runs parallel to it. A value not
    // among the names is logged on "ERR" and gives false.
    bool get_enum_parameter(int32_t& out, idstring name, const idstring* names, const int32_t* values) const;
    // Logs on "ERR" when the parameter is absent.
    bool require_parameter(idstring name) const;

    // Replaces the value of the first parameter of that name, else appends.
    void set_parameter(idstring name, const std::string& value);
    void set_parameter(idstring name, const char* value) { set_parameter(name, std::string(value)); }
    void set_parameter(idstring name, idstring value);
    // Removes the first parameter of that name, if any.
    void clear_parameter(idstring name);

    // Appends a new, empty child.
    Node& make_child(idstring name);
    // Inserts a deep copy of node before index (0 to num_children()); checked.
    Node& insert_child(int index, const Node& node);
    // Checked: 0 to num_children() - 1.
    void remove_child(int index);
    // The position of child in this node's list; checked: it must be one of them.
    int index_of_child(const Node& child) const;

    // Fills this node from parsed XML: elements only, text children skipped.
    void from_xml_node(const XMLNode& node);

    // The XML text of this node and its subtree.
    std::string to_xml() const;

private:
    bool _owned_by_script = false;
    idstring _name;
    Parameters _parameters;
    std::string _data;
    Children _children;
};

} // namespace kvl
