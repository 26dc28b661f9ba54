#pragma once
// The character source of the XML text reader: decodes one of six encodings
// from an archive it reads in blocks, folds line ends, counts lines, removes
// comments and keeps a push-back stack; plus the lexical helpers the element
// parser uses. Characters are 32-bit values; 0 means end of data.
#include "korvelx/collections/idstring.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/xml/xml_encoding.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kvl {

class XMLDocument;
class XMLMacroScope;

// Bytes that are not of the text's encoding. The element parser adds the
// element they sit in, named by its id or name.
class XMLEncodingError : public ErrorWithCStack {
public:
    using ErrorWithCStack::ErrorWithCStack;
};

class XMLReader {
public:
    XMLReader(Archive& archive, XMLEncoding encoding);

    int32_t read_char();
    // Puts c back with the expansion depth of the character read last, so
    // that a character read and put back keeps its origin.
    void push_back(int32_t c) { _pushback.push_back({c, _last_depth}); }
    // Puts the bytes of a macro expansion back, to be read next, marked with
    // their depth: how many expansions produced them.
    void push_expansion(const std::string& text, int32_t depth);
    // 0 for a character of the input, n for one that n nested expansions produced.
    int32_t last_depth() const { return _last_depth; }

    int32_t line() const { return _line; }
    XMLEncoding encoding() const { return _encoding; }
    void set_encoding(XMLEncoding encoding) { _encoding = encoding; }
    const Archive& archive() const { return _archive; }

    void expect(int32_t c);
    void expect_text(const std::string& text);
    // True when the input continues with text; consumes nothing.
    bool looks_at(const std::string& text);
    std::string read_identifier();
    void skip_white_space();
    [[noreturn]] void raise_error(const std::string& message) const;
    // The same as an XMLEncodingError.
    [[noreturn]] void raise_encoding_error(const char* encoding) const;

private:
    // One decoded character (line ends folded), without comment removal.
    int32_t read_raw();
    int32_t decode();
    // Makes at least n bytes available when the archive has them; false when it has fewer.
    bool fill(size_t n);
    // n bytes of the next unit; missing bytes read as zero, or raise the
    // archive's range error when it is bounded.
    const unsigned char* take(size_t n);
    // The next unit is a line feed: consume it. Anything else stays unread.
    void consume_line_feed_after_return();
    void skip_comment();

    struct Pushed {
        int32_t c;
        int32_t depth;
    };

    Archive& _archive;
    XMLEncoding _encoding;
    int32_t _line = 1;
    int32_t _last_depth = 0;
    std::vector<Pushed> _pushback;
    std::vector<unsigned char> _buffer;
    size_t _start = 0;
    size_t _end = 0;
    unsigned char _unit[4] = {};
};

using XMLEntityTable = std::map<idstring, std::string>;

// What the element parser carries down the tree.
struct XMLParseContext {
    XMLReader& reader;
    std::string file;
    XMLEntityTable& entities;
    bool* unknown_entity = nullptr;
    XMLMacroScope* macros = nullptr;
    XMLDocument* document = nullptr;
    // Bytes that expansions have put back for reading again in this parse.
    size_t expanded_bytes = 0;

    // Text up to (not including) one of stops, which is left unread; with
    // expand, entities are decoded and macro references expanded.
    std::string read_text(const std::string& stops, bool expand);
    std::string read_text_until(const std::string& terminator, bool expand);
    std::string read_entity();
    void read_parameter(std::string& name, std::string& value);
    // Counts bytes that expansions produced in this parse against its budget;
    // an error naming text when they exceed it.
    void count_expansion(size_t bytes, const std::string& text);
    // The same bound for an expansion still growing: an error naming text when
    // bytes more would pass it. Checked while a text grows, so that no single
    // expansion outgrows the budget before it is counted.
    void check_expansion(size_t bytes, const std::string& text) const;
    // 16 MiB and 16 bytes per byte of the input, for all of a parse's expansions.
    size_t expansion_budget() const;
};

// Expanding a text again and again ends here: a macro that refers to itself.
// Rounds count the nested expansions that produced a reference, however the
// produced text is split into runs by markup; the bytes of all of a parse's
// expansions together are bounded at a multiple of the input.
inline constexpr int xml_max_expansion_rounds = 64;
// A parse's expansions together. Real data applies one block macro hundreds
// of times in one text run, so there is no smaller bound per expansion.
inline constexpr size_t xml_max_expanded_per_parse = size_t(16) << 20;
inline constexpr size_t xml_expansion_per_input_byte = 16;

bool is_xml_white_space(int32_t c);

} // namespace kvl
