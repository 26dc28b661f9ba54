#include "korvelx/config/xmlparse.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xml_entities.h"
#include "korvelx/config/xml_parse_buffers.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/xml/xml_node.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace kvl {

namespace xmlparse {

namespace {

// Every scan below stops at a NUL byte, and the end of the text always is
// one (the first NUL of the text, or the string's terminator): so no scan
// runs past the end, and the two passes stop at the same places.

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == ':';
}

// isspace in the "C" locale.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

const char* skip_space(const char* p) {
    while (is_space(*p))
        ++p;
    return p;
}

const char* skip_to(const char* p, char c) {
    while (*p && *p != c)
        ++p;
    return p;
}

const char* step_past(const char* p) { return *p ? p + 1 : p; }

const char* skip_name(const char* p) {
    while (is_name_char(*p))
        ++p;
    return p;
}

bool starts_with(const char* p, std::string_view prefix) { return std::strncmp(p, prefix.data(), prefix.size()) == 0; }

// The position of the next pattern at or after p, or e when there is none.
const char* find(const char* p, const char* e, std::string_view pattern) {
    return std::search(p, e, pattern.begin(), pattern.end());
}

// The position after the next pattern, or e when there is none.
const char* past_next(const char* p, const char* e, std::string_view pattern) {
    const char* at = find(p, e, pattern);
    return at == e ? e : at + pattern.size();
}

constexpr const char* past_end_message = "Error parsing XML file -- reading past end of file.";

// One element and its content, read by the rules both passes share; Pass
// decides what is kept. Returns the position after the element.
template <class Pass>
const char* walk_element(const char* p, const char* e, Pass& pass, typename Pass::Target target, int depth) {
    KVL_CHECK_MSG(p < e, past_end_message);
    // Nesting is bounded so that a hostile file cannot exhaust the stack.
    KVL_CHECK_MSG(depth <= xml_max_depth, "Error parsing XML file -- elements nested too deeply.");

    // Processing instructions, the declaration and comments before the element.
    for (;;) {
        p = step_past(skip_to(p, '<'));
        if (*p == '?')
            p = past_next(p, e, "?>");
        else if (starts_with(p, "!--"))
            p = past_next(p, e, "-->");
        else
            break;
    }

    p = skip_space(p);
    const char* name_end = skip_name(p);
    typename Pass::Scope scope = pass.enter(target, p, name_end);
    p = name_end;

    int32_t attributes = 0;
    for (;;) {
        p = skip_space(p);
        if (!is_name_char(*p))
            break;
        const char* attribute_name = p;
        p = skip_name(p);
        const char* attribute_name_end = p;
        p = step_past(skip_to(p, '='));
        p = step_past(skip_to(p, '"'));
        const char* value = p;
        p = skip_to(p, '"');
        pass.attribute(scope, attributes, attribute_name, attribute_name_end, value, p);
        p = step_past(p);
        ++attributes;
    }

    p = skip_space(p);
    int32_t children = 0;
    if (*p == '/') {
        p = step_past(skip_to(step_past(p), '>'));
    } else {
        // Character data before the first markup is not kept.
        p = skip_to(step_past(skip_to(p, '>')), '<');
        const char* last_cdata_end = nullptr;
        // With no markup left the element ends with the text (an unclosed root is accepted).
        for (bool open = *p != 0; open;) {
            p = skip_space(p);
            if (*p == '<' && p[1] == '/') {
                p = step_past(skip_to(p, '>'));
                open = false;
                continue;
            }
            if (starts_with(p, "<!--")) {
                p = past_next(p + 1, e, "-->");
                continue;
            }
            if (starts_with(p, "<![CDATA[")) {
                const char* begin = p + 9;
                const char* end = find(begin, e, "]]>");
                // Sections that follow each other directly are one text; with
                // anything between them the later one replaces the earlier.
                pass.cdata(scope, begin, end, p == last_cdata_end);
                p = end == e ? e : end + 3;
                last_cdata_end = p;
                continue;
            }
            if (starts_with(p, "<?")) {
                p = past_next(p, e, "?>");
                continue;
            }
            if (*p && *p != '<') {
                // Character data between or after children is not kept either.
                p = skip_to(p, '<');
                continue;
            }
            // A child; at the end of the text this fails, as the element is still open.
            p = walk_element(p, e, pass, pass.child(scope, children), depth + 1);
            ++children;
        }
    }
    pass.leave(scope, attributes, children);
    KVL_CHECK_MSG(p <= e, past_end_message);
    return p;
}

// First pass: one token per element with its counts.
struct TokenPass {
    using Target = int;
    using Scope = size_t;

    std::vector<ElementToken>& tokens;

    Scope enter(Target, const char*, const char*) {
        tokens.emplace_back();
        return tokens.size() - 1;
    }
    void attribute(Scope, int32_t, const char*, const char*, const char*, const char*) {}
    void cdata(Scope, const char*, const char*, bool) {}
    Target child(Scope, int32_t) { return 0; }
    void leave(Scope scope, int32_t attributes, int32_t children) {
        tokens[scope].attributes = attributes;
        tokens[scope].children = children;
    }
};

// Second pass: sizes each node's lists from its token, then fills them.
struct FillPass {
    using Target = Node*;
    using Scope = Node*;

    const std::vector<ElementToken>& tokens;
    size_t& next_token;
    NameCache& names;

    Scope enter(Target node, const char* name, const char* name_end) {
        node->set_name(names.intern(name, name_end));
        KVL_CHECK(next_token < tokens.size());
        const ElementToken& token = tokens[next_token++];
        node->parameters().resize(static_cast<size_t>(token.attributes));
        node->children().resize(static_cast<size_t>(token.children));
        return node;
    }
    void attribute(Scope node, int32_t index, const char* name, const char* name_end, const char* value,
                   const char* value_end) {
        KVL_CHECK(index < node->num_parameters());
        Node::Parameter& parameter = node->parameters()[static_cast<size_t>(index)];
        parameter.first = names.intern(name, name_end);
        parameter.second.assign(value, value_end);
        if (parameter.second.find('&') != std::string::npos)
            parameter.second = decode_entities(parameter.second);
    }
    void cdata(Scope node, const char* begin, const char* end, bool join) {
        if (join)
            node->data_text().append(begin, end);
        else
            node->data_text().assign(begin, end);
    }
    Target child(Scope node, int32_t index) { return &node->child(index); }
    void leave(Scope, int32_t, int32_t) {}
};

// Applies the release rule however the parse ends.
struct ParseScope {
    explicit ParseScope(ParseBuffers& buffers) : buffers(buffers) { begin_parse(buffers); }
    ~ParseScope() { end_parse(buffers); }
    ParseBuffers& buffers;
};

} // namespace
} // namespace xmlparse

void parse_xml_into(Node& node, const std::string& text, const std::string& file_name) {
    using namespace xmlparse;
    ParseBuffers& buffers = this_thread_parse_buffers();
    ParseScope scope(buffers);
    const char* begin = text.c_str();
    const char* end = begin + ::strnlen(begin, text.size());
    // The walks know the text, not where it came from: the file is named here.
    try {
        TokenPass tokens{buffers.tokens};
        walk_element(begin, end, tokens, 0, 1);
        size_t next_token = 0;
        FillPass fill{buffers.tokens, next_token, buffers.names};
        walk_element(begin, end, fill, &node, 1);
    } catch (const ErrorWithCStack& error) {
        if (file_name.empty())
            throw;
        throw ErrorWithCStack("File " + file_name + " is damaged: " + error.what());
    }
}

} // namespace kvl
