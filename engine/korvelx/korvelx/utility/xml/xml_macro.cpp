#include "korvelx/utility/xml/xml_macro.h"

#include "korvelx/utility/expressions/expression.h"
#include "korvelx/utility/xml/xml_reader.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <string>

namespace kvl {

namespace {

bool is_identifier_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// A body that keeps referring to its own macro grows or repeats without end;
// legitimate texts hold at most one reference per two bytes.
constexpr size_t extra_applications = 1024;
// Substituting an argument that holds its own parameter's text never ends.
constexpr size_t max_parameter_replacements = 4096;

std::vector<std::string> split(const std::string& text, bool keep_empty) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (keep_empty || !piece.empty())
            pieces.push_back(std::move(piece));
        if (comma == std::string::npos)
            return pieces;
        start = comma + 1;
    }
}

} // namespace

std::string trim(const std::string& text) {
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

void XMLMacro::define(const std::string& name_spec, const std::string& body_text, XMLParseContext& context) {
    parameters.clear();
    substitution_order.clear();
    const size_t open = name_spec.find('(');
    if (open == std::string::npos) {
        name = "@" + trim(name_spec);
    } else {
        name = "@" + name_spec.substr(0, open);
        const size_t close = name_spec.find(')');
        const std::string list =
            name_spec.substr(open + 1, close == std::string::npos || close < open ? std::string::npos : close - open - 1);
        for (const std::string& piece : split(list, false))
            parameters.push_back("$" + trim(piece));
        substitution_order.resize(parameters.size());
        std::iota(substitution_order.begin(), substitution_order.end(), 0u);
        std::stable_sort(substitution_order.begin(), substitution_order.end(),
                         [this](uint32_t a, uint32_t b) { return parameters[a] > parameters[b]; });
    }
    if (body_text.find('@') != std::string::npos && context.macros) {
        body = context.macros->expand_variables(body_text, context);
        // Bodies built from other macros count too: many of them would hold
        // far more than the file.
        if (body != body_text)
            context.count_expansion(body.size(), body_text);
    } else
        body = body_text;
}

bool XMLMacro::apply(std::string& text, XMLParseContext& context, size_t& from) const {
    const size_t at = text.find(name, from);
    if (at == std::string::npos)
        return false;
    const size_t after = at + name.size();
    if (after < text.size() && is_identifier_char(text[after]))
        return false;
    // The text before at holds no reference; one may end inside what replaces it.
    from = at + 1 > name.size() ? at + 1 - name.size() : 0;
    if (parameters.empty()) {
        text.replace(at, name.size(), is_expression ? evaluate_expression_text(body, context) : body);
        return true;
    }
    std::vector<std::string> arguments;
    size_t end = after;
    const size_t open = text.find('(', after);
    const size_t close = text.find(')', after);
    if (open != std::string::npos && close != std::string::npos && open < close) {
        for (const std::string& piece : split(text.substr(open + 1, close - open - 1), true))
            arguments.push_back(trim(piece));
        end = close + 1;
    }
    while (arguments.size() > parameters.size() && arguments.back().empty())
        arguments.pop_back();
    if (arguments.size() != parameters.size())
        context.reader.raise_error("Wrong number of macro parameters to " + name);
    std::string value = body;
    size_t replacements = 0;
    for (uint32_t index : substitution_order) {
        const std::string& parameter = parameters[index];
        for (size_t found = value.find(parameter); found != std::string::npos; found = value.find(parameter)) {
            if (++replacements > max_parameter_replacements)
                context.reader.raise_error("Macro parameter substitution does not end in " + name);
            value.replace(found, parameter.size(), arguments[index]);
            context.check_expansion(value.size(), name);
        }
    }
    if (is_expression)
        value = evaluate_expression_text(value, context);
    text.replace(at, end - at, value);
    return true;
}

std::string XMLMacro::apply_all(const std::string& text, XMLParseContext& context) const {
    std::string result = text;
    apply_all_to(result, context);
    return result;
}

void XMLMacro::apply_all_to(std::string& result, XMLParseContext& context) const {
    const size_t limit = result.size() + extra_applications;
    size_t from = 0;
    for (size_t applied = 0; apply(result, context, from); ++applied) {
        if (applied >= limit)
            context.reader.raise_error("Macro expansion does not end in " + name);
        // A growing text is named as too long, not as an endless expansion.
        context.check_expansion(result.size(), name);
    }
}

void XMLMacroScope::close_level() {
    if (_levels.empty())
        return;
    const uint32_t count = _levels.back();
    _levels.pop_back();
    if (count < _macros.size())
        _macros.resize(count);
}

void XMLMacroScope::unwind(size_t levels, size_t count) {
    if (_levels.size() > levels)
        _levels.resize(levels);
    if (_macros.size() > count)
        _macros.resize(count);
}

const XMLMacro* XMLMacroScope::find(const std::string& identifier) const {
    for (auto it = _macros.rbegin(); it != _macros.rend(); ++it)
        if ((*it)->name.size() == identifier.size() + 1 && (*it)->name.compare(1, std::string::npos, identifier) == 0)
            return it->get();
    return nullptr;
}

std::string XMLMacroScope::expand_variables(const std::string& text, XMLParseContext& context) const {
    std::string result = text;
    for (size_t at = result.find('@'); at != std::string::npos; at = result.find('@', at + 1)) {
        size_t end = at + 1;
        while (end < result.size() && is_identifier_char(result[end]))
            ++end;
        if (const XMLMacro* macro = find(result.substr(at + 1, end - at - 1)))
            macro->apply_all_to(result, context);
        context.check_expansion(result.size(), text);
    }
    return result;
}

std::string evaluate_expression_text(const std::string& text, XMLParseContext& context) {
    Expression expression;
    ExpressionProgram program;
    expression.compile(text, context.reader.archive().name(), context.reader.line(), program);
    const float value = program.instructions.empty() ? program.constant.x : expression.evaluate(program);
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(value));
    return buffer;
}

} // namespace kvl
