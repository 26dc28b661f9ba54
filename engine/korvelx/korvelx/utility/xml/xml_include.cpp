// xi:include: nodes of another XML file inserted where the include stands.
#include "korvelx/utility/log.h"
#include "korvelx/utility/xml/xml_document.h"

#include "korvelx/utility/files/path.h"

#include <algorithm>
#include <memory>

namespace kvl {

namespace {

// Files being included on this thread, outermost first: a file that includes
// itself, directly or through others, would be read again without end.
thread_local std::vector<std::string> include_chain;

struct IncludeLink {
    explicit IncludeLink(const std::string& path) { include_chain.push_back(path); }
    ~IncludeLink() { include_chain.pop_back(); }
};

void gather_below(const XMLNode& node, const std::string& rest, std::vector<const XMLNode*>& out) {
    if (rest == "/")
        log_wrn << "[XML:gather_xpath_nodes]" << "Found ending \"/\".. it was ignored" << std::endl;
    if (rest.empty() || rest == "/") {
        out.push_back(&node);
        return;
    }
    const size_t slash = rest.find('/');
    const std::string step = rest.substr(0, slash);
    const std::string remaining = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    for (auto it = node.make_child_iterator(0, XMLNode::ELEMENT | XMLNode::DEFINE); it != node.child_end(); it.next())
        if (step == "*" || step == (*it)->name().c_str())
            gather_below(**it, remaining, out);
}

} // namespace

void gather_xpath_nodes(const XMLNode& node, const std::string& path, std::vector<const XMLNode*>& out) {
    if (path.empty() || path[0] != '/')
        return;
    const size_t second = path.find('/', 1);
    if (second == std::string::npos)
        return;
    if (path.compare(1, second - 1, node.name().c_str()) != 0)
        return;
    gather_below(node, path.substr(second + 1), out);
}

void XMLDocument::replace_xinclude(XMLNode& parent, const XMLNode& include_node, XMLParseContext& context) {
    static const idstring href_key("href");
    static const idstring parse_key("parse");
    static const std::string nothing;

    const std::string href = resolve_path(include_node.parameter_or_default(href_key, nothing));
    if (include_node.has_parameter(parse_key) && include_node.parameter_or_default(parse_key, nothing) == "text") {
        log_wrn << "[XMLDocument:replace_xinclude] Text include not supported " << " from: " << _file_name
                << " line: " << include_node.line() << std::endl;
        return;
    }
    auto included = std::make_unique<XMLDocument>();
    included->set_force_text(true);
    included->_entities = _entities;
    included->set_macro_scope(context.macros);

    std::string path = href;
    std::string pointer;
    const size_t hash = href.find('#');
    if (hash != std::string::npos) {
        path = href.substr(0, hash);
        for (char c : href.substr(hash + 1))
            if (c != '\t' && c != '\n' && c != ' ')
                pointer.push_back(c);
    }
    const std::string canonical = normalize_path(path, false, false);
    if (canonical == normalize_path(_file_name, false, false) ||
        std::find(include_chain.begin(), include_chain.end(), canonical) != include_chain.end())
        context.reader.raise_error("Include of " + path + " includes itself");
    if (include_chain.size() >= static_cast<size_t>(xml_max_include_depth))
        context.reader.raise_error("Includes nested too deeply at " + path);
    const IncludeLink link(canonical);
    if (!included->parse_from_file(path, 0)) {
        add_dependency(path);
        return;
    }
    merge_dependencies(*included);
    add_dependency(path);
    if (pointer.empty())
        pointer = "xpointer(/" + std::string(included->name().c_str()) + "/*)";
    if (pointer.compare(0, 8, "xpointer") == 0)
        pointer = pointer.size() > 10 ? pointer.substr(9, pointer.size() - 10) : std::string();

    std::vector<const XMLNode*> selected;
    gather_xpath_nodes(*included, pointer, selected);
    for (const XMLNode* node : selected) {
        if (node->kind() == DEFINE) {
            if (context.macros)
                context.macros->add_copy(node->macro());
        } else {
            parent.add_child_copy(*node);
        }
    }
    if (selected.empty())
        log_wrn << "[XML] Empty " << include_node.name() << " " << _file_name << " : " << path << std::endl;
}

} // namespace kvl
