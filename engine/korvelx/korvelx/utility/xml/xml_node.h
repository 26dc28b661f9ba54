#pragma once
// XMLNode: one piece of an XML file in memory: an element with its
// parameters and ordered children, a run of character data, or a macro
// definition. The text and compiled readers build trees of these.
#include "korvelx/collections/idstring.h"
#include "korvelx/script/classes/owned_script_reference.h"
#include "korvelx/utility/xml/xml_macro.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kvl {

class XMLDocument;
struct XMLParseContext;

// Deepest element nesting the readers accept, counted across included files;
// deeper input is refused so that no recursive walk can run out of stack.
inline constexpr int xml_max_depth = 256;
// Deepest chain of files including one another.
inline constexpr int xml_max_include_depth = 32;

// Scripts hold nodes by weak handles; each push is a new handle, so a document
// handed to scripts hears when the last one goes (on_script_release).
class XMLNode : public OwnedScriptReference<XMLNode> {
public:
    enum Kind : int32_t { UNSET = 0, ELEMENT = 1, TEXT = 2, DEFINE = 4 };
    using Parameter = std::pair<idstring, std::string>;
    using Parameters = std::vector<Parameter>;

    static constexpr uint32_t type_id_value = 0x14C37EF0;
    static constexpr uint32_t script_reference_type_id = 0x0024AA91;
    static constexpr uint32_t TYPE_ID = type_id_value;
    static constexpr const char* TYPE_NAME = "XMLNode";
    static void register_script_methods(script::ClassBinding<XMLNode>& binding);

    XMLNode() = default;
    XMLNode(const XMLNode& other);
    // The content as assign copies it; the target keeps its own script
    // identity (handles, cached object, extension) and its parent.
    XMLNode& operator=(const XMLNode& other);
    virtual ~XMLNode();

    // Deep copy of other's content; the macro record is not copied.
    void assign(const XMLNode& other);
    void clear();
    void make_text(const std::string& text);
    void make_define(const XMLMacro& definition);
    void set_name(idstring name) { stored_name = name; }
    void add_child_copy(const XMLNode& node);
    // Takes ownership of child.
    void add_child(XMLNode* child) { children.push_back(child); }
    void delete_children();

    // Deletes owner_document when set (a document handed to scripts).
    void on_script_release();
    bool is_a(uint32_t id) const { return id == type_id_value || id == script_reference_type_id; }
    uint32_t type_id() const { return type_id_value; }

    int32_t kind() const { return node_kind; }
    void set_kind(int32_t kind) { node_kind = kind; }
    // "#text" for a text node, otherwise the stored name.
    idstring name() const;
    std::string file() const { return file_name_of_node; }
    void set_file(const std::string& file) { file_name_of_node = file; }
    int32_t line() const { return node_line; }
    void set_line(int32_t line) { node_line = line; }
    const std::string& text() const { return node_text; }
    const XMLMacro& macro() const { return node_macro; }
    XMLMacro& macro() { return node_macro; }
    XMLNode* parent() const { return parent_node; }
    void set_owner_document(XMLDocument* document) { owner_document = document; }

    int num_children() const { return static_cast<int>(children.size()); }
    XMLNode* child(int i) const;
    const std::vector<XMLNode*>& child_list() const { return children; }
    // The string value of the subtree: text runs of text and element children.
    std::string data() const;

    const Parameters& parameter_list() const { return parameters; }
    Parameters::const_iterator find_parameter(idstring key) const;
    bool has_parameter(idstring key) const { return find_parameter(key) != parameters.end(); }
    const std::string& parameter_or_default(idstring key, const std::string& default_value) const;
    idstring parameter_id_or_default(idstring key, idstring default_value) const;
    bool get_bool_parameter(idstring key, bool& out) const;
    bool get_int_parameter(idstring key, int& out) const;
    bool get_float_parameter(idstring key, float& out) const;
    bool get_parameter(idstring key, std::pair<float, float>& out) const;
    // Replaces the value of an existing key in place, else appends.
    void set_parameter(idstring key, const std::string& value);
    void clear_parameters() { parameters.clear(); }

    // Parses one element (and its content) from the context's reader.
    bool parse_element(XMLParseContext& context);

    class ChildIterator {
    public:
        ChildIterator(const XMLNode* node, size_t position, int32_t mask);
        XMLNode* operator*() const { return _node->children[_position]; }
        ChildIterator& next();
        ChildIterator& operator++() { return next(); }
        bool operator==(const ChildIterator& other) const { return _position == other._position; }
        bool operator!=(const ChildIterator& other) const { return _position != other._position; }
        size_t position() const { return _position; }

    private:
        void skip();
        const XMLNode* _node;
        size_t _position;
        int32_t _mask;
    };
    ChildIterator make_child_iterator(size_t start, int32_t mask) const { return ChildIterator(this, start, mask); }
    ChildIterator child_end() const { return ChildIterator(this, children.size(), 0); }

protected:
    int32_t node_kind = UNSET;
    int32_t node_line = 0;
    idstring stored_name;
    std::string node_text;
    XMLMacro node_macro;
    Parameters parameters;
    std::vector<XMLNode*> children;
    XMLNode* parent_node = nullptr;
    std::string file_name_of_node;
    XMLDocument* owner_document = nullptr;

private:
    // Moves every descendant out and deletes them without recursion.
    static void delete_subtree_children(std::vector<XMLNode*>& children);
};

} // namespace kvl
