#include "korvelx/config/xml_writer.h"

#include "korvelx/config/node.h"

namespace kvl {

namespace {

// A CDATA section ends at the first "]]>", so data holding one is split
// there over adjacent sections ("]]" closes one, ">" opens the next); the
// reader joins sections that follow each other directly.
void write_cdata(std::ostream& out, const std::string& data) {
    out << "<![CDATA[";
    size_t from = 0;
    for (size_t at = data.find("]]>"); at != std::string::npos; at = data.find("]]>", at + 1)) {
        out.write(data.data() + from, static_cast<std::streamsize>(at + 2 - from));
        out << "]]><![CDATA[";
        from = at + 2;
    }
    out.write(data.data() + from, static_cast<std::streamsize>(data.size() - from));
    out << "]]>";
}

} // namespace

void xml_escape(std::ostream& out, const std::string& text) {
    for (char c : text) {
        switch (c) {
        case '"':
            out << "&quot;";
            break;
        case '&':
            out << "&amp;";
            break;
        case '\'':
            out << "&apos;";
            break;
        case '<':
            out << "&lt;";
            break;
        case '>':
            out << "&gt;";
            break;
        default:
            out.put(c);
        }
    }
}

void xml_write_node(std::ostream& out, const Node& node, const std::string& indentation) {
    out << indentation << '<' << node.name().c_str();
    for (const Node::Parameter& parameter : node.parameters()) {
        out << ' ' << parameter.first.c_str() << "=\"";
        xml_escape(out, parameter.second);
        out << '"';
    }
    if (node.children().empty()) {
        if (node.data().empty()) {
            out << "/>\n";
            return;
        }
        out << '>';
        write_cdata(out, node.data());
        out << "</" << node.name().c_str() << ">\n";
        return;
    }
    out << ">\n";
    const std::string deeper = indentation + "    ";
    for (const Node& child : node.children())
        xml_write_node(out, child, deeper);
    out << indentation << "</" << node.name().c_str() << ">\n";
}

} // namespace kvl
