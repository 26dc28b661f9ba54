#include "korvelx/utility/xml/xml_node.h"

#include "korvelx/utility/xml/xml_document.h"

#include <cstdlib>
#include <sstream>

namespace kvl {

XMLNode::XMLNode(const XMLNode& other) : XMLNode() { assign(other); }

XMLNode& XMLNode::operator=(const XMLNode& other) {
    assign(other);
    return *this;
}

XMLNode::~XMLNode() { delete_subtree_children(children); }

void XMLNode::delete_subtree_children(std::vector<XMLNode*>& list) {
    // Children are detached before they are deleted, so no destructor recurses.
    std::vector<XMLNode*> pending;
    pending.swap(list);
    while (!pending.empty()) {
        XMLNode* node = pending.back();
        pending.pop_back();
        pending.insert(pending.end(), node->children.begin(), node->children.end());
        node->children.clear();
        delete node;
    }
}

void XMLNode::delete_children() { delete_subtree_children(children); }

void XMLNode::assign(const XMLNode& other) {
    if (this == &other)
        return;
    node_kind = other.node_kind;
    stored_name = other.stored_name;
    parameters = other.parameters;
    node_text = other.node_text;
    node_line = other.node_line;
    file_name_of_node = other.file_name_of_node;
    // Copying an ancestor into a descendant would free the source mid-copy.
    std::vector<XMLNode*> old_children;
    old_children.swap(children);
    // Breadth of work kept on the heap: (source, copy) pairs whose children are still to copy.
    std::vector<std::pair<const XMLNode*, XMLNode*>> pending{{&other, this}};
    while (!pending.empty()) {
        auto [source, target] = pending.back();
        pending.pop_back();
        target->children.reserve(source->children.size());
        for (const XMLNode* child : source->children) {
            XMLNode* copy = new XMLNode;
            copy->node_kind = child->node_kind;
            copy->stored_name = child->stored_name;
            copy->parameters = child->parameters;
            copy->node_text = child->node_text;
            copy->node_line = child->node_line;
            copy->file_name_of_node = child->file_name_of_node;
            copy->parent_node = target;
            target->children.push_back(copy);
            pending.emplace_back(child, copy);
        }
    }
    delete_subtree_children(old_children);
}

void XMLNode::clear() {
    delete_children();
    node_kind = UNSET;
    stored_name = idstring();
    node_text.clear();
    parameters.clear();
}

void XMLNode::make_text(const std::string& text) {
    node_kind = TEXT;
    stored_name = idstring();
    parameters.clear();
    node_text = text;
    delete_children();
}

void XMLNode::make_define(const XMLMacro& definition) {
    node_kind = DEFINE;
    node_macro = definition;
}

void XMLNode::add_child_copy(const XMLNode& node) {
    XMLNode* copy = new XMLNode(node);
    copy->parent_node = this;
    children.push_back(copy);
}

void XMLNode::on_script_release() {
    if (XMLDocument* document = owner_document) {
        owner_document = nullptr;
        delete document;
    }
}

idstring XMLNode::name() const {
    static const idstring text_name("#text");
    return node_kind == TEXT ? text_name : stored_name;
}

XMLNode* XMLNode::child(int i) const {
    if (i < 0 || i >= num_children())
        return nullptr;
    return children[static_cast<size_t>(i)];
}

std::string XMLNode::data() const {
    if (node_kind == TEXT)
        return node_text;
    std::string result;
    // Depth-first in child order, without recursion.
    std::vector<std::pair<const XMLNode*, size_t>> stack{{this, 0}};
    while (!stack.empty()) {
        auto& [node, next] = stack.back();
        if (next == node->children.size()) {
            stack.pop_back();
            continue;
        }
        const XMLNode* child = node->children[next++];
        if (child->node_kind == TEXT)
            result += child->node_text;
        else if (child->node_kind == ELEMENT)
            stack.emplace_back(child, 0);
    }
    return result;
}

XMLNode::Parameters::const_iterator XMLNode::find_parameter(idstring key) const {
    for (auto it = parameters.begin(); it != parameters.end(); ++it)
        if (it->first == key)
            return it;
    return parameters.end();
}

const std::string& XMLNode::parameter_or_default(idstring key, const std::string& default_value) const {
    auto found = find_parameter(key);
    return found == parameters.end() ? default_value : found->second;
}

idstring XMLNode::parameter_id_or_default(idstring key, idstring default_value) const {
    auto found = find_parameter(key);
    return found == parameters.end() ? default_value : idstring::from_string(found->second);
}

bool XMLNode::get_bool_parameter(idstring key, bool& out) const {
    auto found = find_parameter(key);
    if (found == parameters.end())
        return false;
    out = found->second == "true";
    return true;
}

bool XMLNode::get_int_parameter(idstring key, int& out) const {
    auto found = find_parameter(key);
    if (found == parameters.end())
        return false;
    out = static_cast<int>(std::strtol(found->second.c_str(), nullptr, 10));
    return true;
}

bool XMLNode::get_float_parameter(idstring key, float& out) const {
    auto found = find_parameter(key);
    if (found == parameters.end())
        return false;
    out = static_cast<float>(std::atof(found->second.c_str()));
    return true;
}

bool XMLNode::get_parameter(idstring key, std::pair<float, float>& out) const {
    auto found = find_parameter(key);
    if (found == parameters.end())
        return false;
    std::istringstream in(found->second);
    float first = 0.0f;
    float second = 0.0f;
    in >> first;
    if (!(in >> second))
        second = first;
    out = {first, second};
    return true;
}

void XMLNode::set_parameter(idstring key, const std::string& value) {
    for (auto& entry : parameters)
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    parameters.emplace_back(key, value);
}

XMLNode::ChildIterator::ChildIterator(const XMLNode* node, size_t position, int32_t mask)
    : _node(node), _position(position), _mask(mask) {
    skip();
}

void XMLNode::ChildIterator::skip() {
    while (_position < _node->children.size() && (_node->children[_position]->node_kind & _mask) == 0)
        ++_position;
}

XMLNode::ChildIterator& XMLNode::ChildIterator::next() {
    if (_position < _node->children.size())
        ++_position;
    skip();
    return *this;
}

} // namespace kvl
