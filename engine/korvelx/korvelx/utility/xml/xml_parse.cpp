// Reading XML text into a tree: encoding detection, the prolog, elements.
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/xml/xml_document.h"

#include "platform/system/ascii.h"

#include <memory>

namespace kvl {

namespace {

bool has_content(const std::string& run) {
    for (char c : run)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f')
            return true;
    return false;
}

void set_default_entities(XMLEntityTable& entities) {
    entities[idstring("lt")] = "<";
    entities[idstring("gt")] = ">";
    entities[idstring("apos")] = "'";
    entities[idstring("quot")] = "\"";
    entities[idstring("amp")] = "&";
    entities[idstring("#10")] = "\n";
}

// One pseudo-parameter of the XML declaration; the first character is read.
void read_declaration_parameter(XMLReader& reader, int32_t first) {
    std::string name(1, static_cast<char>(first));
    int32_t c;
    while (platform::is_ascii_letter(c = reader.read_char()) || platform::is_ascii_digit(c) || c == '_' || c == ':')
        name.push_back(static_cast<char>(c));
    if (c != 0)
        reader.push_back(c);
    reader.skip_white_space();
    c = reader.read_char();
    if (c != '=') {
        if (c != 0)
            reader.push_back(c);
        return;
    }
    reader.skip_white_space();
    std::string value;
    const int32_t quote = reader.read_char();
    if (quote == '"' || quote == '\'') {
        while ((c = reader.read_char()) != quote) {
            if (c == 0)
                reader.raise_error(quote == '"' ? " Unmatched \"" : " Unmatched '");
            append_xml_char(value, c);
        }
    } else {
        c = quote;
        while (c != 0 && !is_xml_white_space(c) && c != '/' && c != '>') {
            append_xml_char(value, c);
            c = reader.read_char();
        }
        if (c != 0)
            reader.push_back(c);
    }
    if (name != "encoding" || reader.encoding() != XMLEncoding::latin1)
        return;
    if (value == "UTF-8" || value == "utf-8" || value == "Utf-8")
        reader.set_encoding(XMLEncoding::utf8);
    else if (value != "ISO-8859-1" && value != "Iso-8859-1" && value != "iso-8859-1")
        reader.raise_error("Encoding " + value + " not valid");
}

void read_declaration(XMLReader& reader) {
    for (;;) {
        const int32_t c = reader.read_char();
        if (is_xml_white_space(c))
            continue;
        if (c == '?')
            break;
        if (!platform::is_ascii_letter(c) && c != '_')
            reader.raise_error("Expected > or identifier");
        read_declaration_parameter(reader, c);
    }
    for (int32_t previous = '?';;) {
        const int32_t c = reader.read_char();
        if (c == 0)
            reader.raise_error("Unexpected end of file");
        if (previous == '?' && c == '>')
            return;
        previous = c;
    }
}

// The next character must be "<" (white space before it is skipped).
void expect_markup(XMLReader& reader) {
    reader.skip_white_space();
    const int32_t c = reader.read_char();
    if (c == 0)
        reader.raise_error("Unexpected end of file");
    if (c != '<')
        reader.raise_error("Expected <");
}

} // namespace

XMLEncoding XMLDocument::detect_encoding(Archive& archive) {
    if (archive.size() < 4)
        throw ErrorWithCStack("Archive " + archive.name() + " empty");
    const uint64_t position = archive.position();
    unsigned char bytes[4];
    archive.set_position(0, 0);
    archive.checked_read(bytes, 4);
    archive.set_position(static_cast<int64_t>(position), 0);
    const XMLEncodingGuess guess = detect_xml_encoding(bytes, archive.name());
    if (guess.unexpected)
        log_wrn << "[XMLDocument:parse_prolog]Unexpected token" << " the beginning of " << archive.name()
                << guess.unexpected << std::endl;
    return guess.encoding;
}

void XMLDocument::parse_prolog(XMLReader& reader) {
    int32_t c = reader.read_char();
    if (c == 0xFEFF)
        c = reader.read_char();
    if (c == '<') {
        const int32_t next = reader.read_char();
        if (next == '?') {
            int32_t name[3];
            for (int32_t& n : name)
                n = reader.read_char();
            if ((name[0] == 'x' || name[0] == 'X') && (name[1] == 'm' || name[1] == 'M') &&
                (name[2] == 'l' || name[2] == 'L')) {
                read_declaration(reader);
            } else {
                for (int i = 2; i >= 0; --i)
                    reader.push_back(name[i]);
                reader.push_back('?');
                reader.push_back('<');
                return;
            }
        } else {
            reader.push_back(next);
            reader.push_back('<');
        }
    } else if (c != 0) {
        reader.push_back(c);
    }
    expect_markup(reader);
    const int32_t next = reader.read_char();
    if (next == '!') {
        for (int32_t d; (d = reader.read_char()) != '>';)
            if (d == 0)
                reader.raise_error("Unexpected end of file");
        expect_markup(reader);
    } else if (next != 0) {
        reader.push_back(next);
    }
    reader.push_back('<');
}

bool XMLDocument::parse(Archive& archive) {
    const size_t levels = _macros->level_count();
    const size_t definitions = _macros->size();
    try {
        if (archive.size() == 0)
            return false;
        XMLReader reader(archive, detect_encoding(archive));
        parse_prolog(reader);
        set_default_entities(_entities);
        bool unknown_entity = false;
        XMLParseContext context{reader, _file_name, _entities, &unknown_entity, _macros, this};
        parse_element(context);
        if (unknown_entity) {
            log_err << "[XMLDocument] " << archive.name() << " had unknown variables" << std::endl;
            return false;
        }
        return true;
    } catch (const std::runtime_error& error) {
        // Included documents share the scope: leave no level of this parse open.
        _macros->unwind(levels, definitions);
        return fail_with(error);
    }
}

namespace {
// Elements open on this thread, included files counted in.
thread_local int open_elements = 0;

struct ElementDepth {
    ElementDepth() { ++open_elements; }
    ~ElementDepth() { --open_elements; }
};
} // namespace

bool XMLNode::parse_element(XMLParseContext& context) {
    static const idstring xdefine_name("xdefine");
    static const idstring include_name("xinclude:include");
    static const idstring xi_include_name("xi:include");
    static const idstring name_key("name");
    static const idstring value_key("value");
    static const idstring expression_key("expression");
    static const std::string nothing;

    XMLReader& reader = context.reader;
    // Nesting is bounded so that reading (and every later walk) stays off the stack's end.
    const ElementDepth depth;
    if (open_elements > xml_max_depth)
        reader.raise_error("Elements nested deeper than " + std::to_string(xml_max_depth));
    file_name_of_node = context.file;
    reader.expect('<');
    node_line = reader.line();
    node_kind = ELEMENT;
    stored_name = idstring::from_string(reader.read_identifier());
    delete_children();
    parameters.clear();

    for (;;) {
        int32_t c;
        while (is_xml_white_space(c = reader.read_char())) {
        }
        if (c != 0)
            reader.push_back(c);
        if (c == 0 || c == '/' || c == '>')
            break;
        std::string key;
        std::string value;
        try {
            context.read_parameter(key, value);
        } catch (const XMLEncodingError& error) {
            // The element is named with what names it: a bad byte in one
            // string of a thousand is found by its id.
            std::string element = "<" + std::string(stored_name.c_str());
            for (const char* naming : {"id", "name"})
                if (const std::string& given = parameter_or_default(idstring(naming), nothing); !given.empty())
                    element += std::string(" ") + naming + "=\"" + given + "\"";
            throw XMLEncodingError(std::string(error.what()) + " in " + element + "> at its " +
                                  (key.empty() ? std::string("attributes") : "attribute " + key));
        }
        set_parameter(idstring::from_string(key), value);
    }
    const int32_t c = reader.read_char();
    if (c == 0)
        reader.raise_error("Unexpected end of file");
    reader.push_back(c);

    if (c == '/') {
        reader.expect('/');
        reader.expect('>');
        if (stored_name == xdefine_name) {
            XMLMacro macro;
            const std::string& expression = parameter_or_default(expression_key, nothing);
            if (!expression.empty()) {
                macro.define(parameter_or_default(name_key, nothing), expression, context);
                macro.is_expression = true;
            } else {
                macro.define(parameter_or_default(name_key, nothing), parameter_or_default(value_key, nothing), context);
            }
            if (context.macros)
                context.macros->add_copy(macro);
            make_define(macro);
        }
        return true;
    }
    reader.expect('>');
    if (stored_name == xdefine_name) {
        const std::string body = context.read_text_until("</xdefine>", true);
        reader.expect_text("</xdefine>");
        XMLMacro macro;
        macro.define(parameter_or_default(name_key, nothing), body, context);
        if (context.macros)
            context.macros->add_copy(macro);
        make_define(macro);
        return true;
    }

    if (context.macros)
        context.macros->open_level();
    for (;;) {
        const int32_t text_line = reader.line();
        std::string run = context.read_text("<", true);
        while (reader.looks_at("<![CDATA[")) {
            reader.expect_text("<![CDATA[");
            run += context.read_text_until("]]>", false);
            reader.expect_text("]]>");
            run += context.read_text("<", true);
        }
        if (has_content(run)) {
            auto* text = new XMLNode;
            text->make_text(run);
            text->node_line = text_line;
            text->file_name_of_node = context.file;
            children.push_back(text);
        }
        if (reader.looks_at("</"))
            break;
        std::unique_ptr<XMLNode> child(new XMLNode);
        if (!child->parse_element(context))
            continue;
        if (child->stored_name == include_name || child->stored_name == xi_include_name) {
            if (context.document)
                context.document->replace_xinclude(*this, *child, context);
        } else {
            children.push_back(child.release());
        }
    }
    reader.expect_text("</");
    if (reader.read_identifier() != stored_name.c_str())
        reader.raise_error("Identifiers must match");
    reader.skip_white_space();
    reader.expect('>');
    if (context.macros)
        context.macros->close_level();
    return true;
}

} // namespace kvl
