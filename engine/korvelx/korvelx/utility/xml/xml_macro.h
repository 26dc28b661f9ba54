#pragma once
// Macros and variables of XML data files: `xdefine` elements define named
// texts (optionally with parameters, or as expressions) that later text and
// parameter values use as `@name` or `@name(arguments)`.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvl {

struct XMLParseContext;

struct XMLMacro {
    std::string name; // with its leading "@"
    std::vector<std::string> parameters; // each with its leading "$"
    std::vector<uint32_t> substitution_order; // descending parameter text
    std::string body;
    bool is_expression = false;

    // Fills the record from a name spec such as "size" or "sum(a, b)".
    void define(const std::string& name_spec, const std::string& body_text, XMLParseContext& context);
    // Replaces the first reference to this macro in text; false when there is
    // none. No reference starts before from, which moves to where the next
    // one may start: searching from the start each time made long texts slow.
    bool apply(std::string& text, XMLParseContext& context, size_t& from) const;
    std::string apply_all(const std::string& text, XMLParseContext& context) const;
    // apply_all on text itself: no copy of a long text for a reference that changes nothing.
    void apply_all_to(std::string& text, XMLParseContext& context) const;
};

class XMLMacroScope {
public:
    void open_level() { _levels.push_back(static_cast<uint32_t>(_macros.size())); }
    void close_level();
    void add(std::unique_ptr<XMLMacro> macro) { _macros.push_back(std::move(macro)); }
    void add_copy(const XMLMacro& macro) { _macros.push_back(std::make_unique<XMLMacro>(macro)); }
    // The most recent definition named identifier (without its "@"), or null.
    const XMLMacro* find(const std::string& identifier) const;
    std::string expand_variables(const std::string& text, XMLParseContext& context) const;
    size_t size() const { return _macros.size(); }
    size_t level_count() const { return _levels.size(); }
    // Closes levels until levels remain and drops definitions past count: a
    // parse that failed midway leaves the scope as it found it.
    void unwind(size_t levels, size_t count);

private:
    std::vector<std::unique_ptr<XMLMacro>> _macros;
    std::vector<uint32_t> _levels;
};

// Compiles and evaluates the expression, formatted with "%f".
std::string evaluate_expression_text(const std::string& text, XMLParseContext& context);

// text without leading and trailing space, tab, carriage return and line feed.
std::string trim(const std::string& text);

} // namespace kvl
