#include "animation/definitions/definition_reading.h"

#include "context/context.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/utility/xml/xml_document.h"

namespace animation {

bool use_new_animation_parser() {
    const Context* context = Context::instance();
    return context && context->_use_new_animation_parser;
}

void read_definition_node(const std::string& path, kvl::Node& node) {
    if (use_new_animation_parser()) {
        kvl::xmlparse::open_file(node, path);
        return;
    }
    kvl::XMLDocument document;
    if (document.parse_from_file(path, 0))
        node.from_xml_node(document);
}

QuietXmlErrors::QuietXmlErrors() : _previous(kvl::rethrow_xml_errors()) { kvl::set_rethrow_xml_errors(false); }

QuietXmlErrors::~QuietXmlErrors() { kvl::set_rethrow_xml_errors(_previous); }

} // namespace animation
