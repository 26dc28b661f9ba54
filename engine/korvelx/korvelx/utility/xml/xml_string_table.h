#pragma once
// StringTable: unique texts written once at the front of a binary file, which
// its records then refer to by index (compiled XML and other binary formats).
#include "korvelx/collections/idstring.h"
#include "korvelx/utility/files/archive.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace kvl {

class StringTable {
public:
    struct Entry {
        std::string text;
        idstring name = idstring(static_cast<const char*>(nullptr));
    };

    explicit StringTable(uint32_t ref_bytes = 4);

    // 2, 3 or 4: the width of an index written by write_index.
    void set_ref_bytes(uint32_t ref_bytes);
    uint32_t ref_bytes() const { return _ref_bytes; }

    uint32_t index_of(const std::string& text);
    uint32_t index_of(idstring name);
    uint32_t index_of(const char* text) { return index_of(std::string(text)); }
    const Entry& entry(uint32_t i) const { return _entries[i]; }
    uint32_t size() const { return static_cast<uint32_t>(_entries.size()); }
    idstring idstring_at(uint32_t i);

    void write(Archive& archive) const;
    // Appends the serialised texts; the text-to-index map is not rebuilt, so
    // a table that was read is used by index only.
    void read(Archive& archive);

    void write_index(Archive& archive, uint32_t index) const;
    uint32_t read_index(Archive& archive) const;

private:
    uint32_t _ref_bytes = 4;
    std::vector<Entry> _entries;
    std::unordered_map<std::string, uint32_t> _index;
};

} // namespace kvl
