// Text runs, entity references and parameters of the XML text reader.
#include "korvelx/utility/xml/xml_macro.h"
#include "korvelx/utility/xml/xml_reader.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace kvl {

std::string XMLParseContext::read_text(const std::string& stops, bool expand) {
    bool is_stop[128] = {};
    for (char stop : stops)
        is_stop[static_cast<unsigned char>(stop) & 0x7F] = true;
    for (;;) {
        std::string run;
        int32_t depth = 0; // of the most nested expansion that produced part of the run
        for (;;) {
            const int32_t c = reader.read_char();
            if (c == 0)
                reader.raise_error("Unexpected end of file");
            if (c > 0 && c < 0x80 && is_stop[c]) {
                reader.push_back(c);
                break;
            }
            depth = std::max(depth, reader.last_depth());
            if (expand && c == '&') {
                reader.push_back(c);
                run += read_entity();
                continue;
            }
            append_xml_char(run, c);
        }
        if (!expand || !macros || run.find('@') == std::string::npos)
            return run;
        std::string expanded = macros->expand_variables(run, *this);
        if (expanded == run)
            return run;
        // The expansion is read again, so references and entities it
        // produced are processed too; a macro that keeps producing itself,
        // even split by markup over many runs, would make that endless.
        if (depth + 1 >= xml_max_expansion_rounds)
            reader.raise_error("Macro expansion does not end in " + run.substr(0, 64));
        count_expansion(expanded.size(), run);
        reader.push_expansion(expanded, depth + 1);
    }
}

size_t XMLParseContext::expansion_budget() const {
    return xml_max_expanded_per_parse + xml_expansion_per_input_byte * reader.archive().size();
}

void XMLParseContext::check_expansion(size_t bytes, const std::string& text) const {
    const size_t budget = expansion_budget();
    if (expanded_bytes > budget || bytes > budget - expanded_bytes)
        reader.raise_error("Macro expansion passes its bound of " + std::to_string(budget) +
                           " bytes (16 MiB + 16 x the input) in " + text.substr(0, 64));
}

void XMLParseContext::count_expansion(size_t bytes, const std::string& text) {
    check_expansion(bytes, text);
    expanded_bytes += bytes;
}

std::string XMLParseContext::read_text_until(const std::string& terminator, bool expand) {
    std::string text;
    const std::string stop(1, terminator[0]);
    for (;;) {
        text += read_text(stop, expand);
        if (reader.looks_at(terminator))
            return text;
        append_xml_char(text, reader.read_char());
    }
}

std::string XMLParseContext::read_entity() {
    reader.expect('&');
    const std::string name = read_text(";", false);
    reader.expect(';');
    auto found = entities.find(idstring::from_string(name));
    if (found != entities.end())
        return found->second;
    if (name.size() >= 2 && name[0] == '#') {
        unsigned long value;
        if (name[1] == 'x' || name[1] == 'X')
            value = std::strtoul(name.c_str() + 2, nullptr, 16);
        else
            value = std::strtoul(name.c_str() + 1, nullptr, 10);
        // Character 0 (also what a reference without digits reads as) would
        // end the text early wherever it is read back as a C string, as in
        // the compiled form: it stands for nothing.
        std::string result;
        if (value != 0)
            append_xml_char(result, value >= 0x110000 ? 0x110000 : static_cast<int32_t>(value));
        return result;
    }
    if (unknown_entity)
        *unknown_entity = true;
    return "&" + name + ";";
}

void XMLParseContext::read_parameter(std::string& name, std::string& value) {
    reader.skip_white_space();
    name = reader.read_identifier();
    reader.skip_white_space();
    const int32_t c = reader.read_char();
    if (c != '=') {
        if (c != 0)
            reader.push_back(c);
        value.clear();
        return;
    }
    reader.skip_white_space();
    const int32_t quote = reader.read_char();
    if (quote == '"' || quote == '\'') {
        const std::string stop(1, static_cast<char>(quote));
        value = read_text(stop, true);
        reader.expect(quote);
        return;
    }
    if (quote != 0)
        reader.push_back(quote);
    value = read_text(" \n\t\r>/", false);
}

} // namespace kvl
