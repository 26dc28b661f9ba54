#include "korvelx/config/node.h"

#include "korvelx/config/xml_writer.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/maths/vector3.h"
#include "korvelx/utility/xml/xml_node.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace kvl {

namespace {

const std::string& empty_text() {
    static const std::string empty;
    return empty;
}

} // namespace

Node::Node(idstring name, bool owned_by_script) : _owned_by_script(owned_by_script), _name(name) {}

Node::Node(const Node& other)
    : ScriptReference(), _name(other._name), _parameters(other._parameters), _data(other._data),
      _children(other._children) {}

Node::Node(Node&& other) noexcept
    : ScriptReference(), _name(other._name), _parameters(std::move(other._parameters)),
      _data(std::move(other._data)), _children(std::move(other._children)) {}

Node& Node::operator=(const Node& other) {
    if (this != &other) {
        // Copy first: other may live inside this node's subtree.
        Node copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Node& Node::operator=(Node&& other) noexcept {
    if (this != &other) {
        _name = other._name;
        _parameters = std::move(other._parameters);
        _data = std::move(other._data);
        _children = std::move(other._children);
    }
    return *this;
}

Node::~Node() = default;

void Node::on_script_release() {
    if (_owned_by_script)
        delete this;
}

void Node::push(lua_State* L) {
    if (_owned_by_script)
        push_plain_userdata(L, class_index());
    else
        push_weak_userdata(L, class_index());
}

Node& Node::child(int index) {
    KVL_CHECK_MSG(index >= 0 && index < num_children(), "[Node] Child index out of range");
    return _children[static_cast<size_t>(index)];
}

const Node& Node::child(int index) const {
    KVL_CHECK_MSG(index >= 0 && index < num_children(), "[Node] Child index out of range");
    return _children[static_cast<size_t>(index)];
}

const Node::Parameter& Node::parameter_at(int index) const {
    KVL_CHECK_MSG(index >= 0 && index < num_parameters(), "[Node] Parameter index out of range");
    return _parameters[static_cast<size_t>(index)];
}

bool Node::has_parameter(idstring name) const {
    for (const Parameter& parameter : _parameters)
        if (parameter.first == name)
            return true;
    return false;
}

const std::string& Node::parameter(idstring name) const {
    for (const Parameter& parameter : _parameters)
        if (parameter.first == name)
            return parameter.second;
    return empty_text();
}

idstring Node::parameter_id(idstring name) const {
    for (const Parameter& parameter : _parameters)
        if (parameter.first == name)
            return idstring::from_string(parameter.second);
    return idstring();
}

bool Node::get_parameter(idstring name, bool& out) const {
    if (!has_parameter(name))
        return false;
    out = parameter(name) == "true";
    return true;
}

bool Node::get_parameter(idstring name, int& out) const {
    if (!has_parameter(name))
        return false;
    out = std::atoi(parameter(name).c_str());
    return true;
}

bool Node::get_parameter(idstring name, float& out) const {
    if (!has_parameter(name))
        return false;
    out = static_cast<float>(std::atof(parameter(name).c_str()));
    return true;
}

bool Node::get_parameter(idstring name, idstring& out) const {
    if (!has_parameter(name))
        return false;
    out = parameter_id(name);
    return true;
}

bool Node::get_parameter(idstring name, Vector3& out) const {
    if (!has_parameter(name))
        return false;
    std::sscanf(parameter(name).c_str(), "%f %f %f", &out.x, &out.y, &out.z);
    return true;
}

bool Node::get_parameter(idstring name, std::string& out) const {
    if (!has_parameter(name))
        return false;
    out = parameter(name);
    return true;
}

bool Node::get_enum_parameter(int32_t& out, idstring name, const idstring* names, const int32_t* values) const {
    if (!has_parameter(name))
        return false;
    const idstring value = parameter_id(name);
    for (int k = 0; !names[k].empty(); ++k) {
        if (names[k] == value) {
            out = values[k];
            return true;
        }
    }
    log_err << "[xml_parameter] No such parameter p=" << parameter(name) << " for node " << _name << std::endl;
    return false;
}

bool Node::require_parameter(idstring name) const {
    if (has_parameter(name))
        return true;
    log_err << "[XML] Required parameter " << name << " is missing from node " << _name << std::endl;
    return false;
}

void Node::set_parameter(idstring name, const std::string& value) {
    for (Parameter& parameter : _parameters) {
        if (parameter.first == name) {
            parameter.second = value;
            return;
        }
    }
    _parameters.emplace_back(name, value);
}

void Node::set_parameter(idstring name, idstring value) { set_parameter(name, value.to_string()); }

void Node::clear_parameter(idstring name) {
    for (auto it = _parameters.begin(); it != _parameters.end(); ++it) {
        if (it->first == name) {
            _parameters.erase(it);
            return;
        }
    }
}

Node& Node::make_child(idstring name) {
    _children.emplace_back(name, false);
    return _children.back();
}

Node& Node::insert_child(int index, const Node& node) {
    KVL_CHECK_MSG(index >= 0 && index <= num_children(), "[Node] Insert position out of range");
    // Copy before inserting: node may be one of the children that move.
    Node copy(node);
    return *_children.insert(_children.begin() + index, std::move(copy));
}

void Node::remove_child(int index) {
    KVL_CHECK_MSG(index >= 0 && index < num_children(), "[Node] Child index out of range");
    _children.erase(_children.begin() + index);
}

int Node::index_of_child(const Node& child) const {
    for (size_t i = 0; i < _children.size(); ++i)
        if (&_children[i] == &child)
            return static_cast<int>(i);
    KVL_CHECK_MSG(false, "[Node] Not a child of this node");
    return -1;
}

void Node::from_xml_node(const XMLNode& node) {
    static const idstring text_name("#text");
    _name = node.kind() == XMLNode::TEXT ? text_name : node.name();
    for (const XMLNode::Parameter& parameter : node.parameter_list())
        set_parameter(parameter.first, parameter.second);
    for (const XMLNode* child : node.child_list()) {
        if ((child->kind() & XMLNode::ELEMENT) == 0)
            continue;
        make_child(child->name()).from_xml_node(*child);
    }
}

std::string Node::to_xml() const {
    std::ostringstream out;
    xml_write_node(out, *this, std::string());
    return out.str();
}

} // namespace kvl
