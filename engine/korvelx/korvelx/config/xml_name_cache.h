#pragma once
// NameCache: the names met in one document, kept sorted, so that element and
// attribute names that repeat within a document are interned once instead of
// reaching the global name table (which locks and hashes) every time.
#include "korvelx/collections/idstring.h"

#include <cstddef>
#include <vector>

namespace kvl::xmlparse {

class NameCache {
public:
    // The interned name of the bytes [begin, end).
    idstring intern(const char* begin, const char* end);

    void clear() { _entries.clear(); }
    size_t size() const { return _entries.size(); }
    size_t capacity() const { return _entries.capacity(); }
    // Gives the storage back to the heap.
    void release() { std::vector<Entry>().swap(_entries); }

private:
    // The text is the canonical copy behind the id, so it needs no storage of its own.
    struct Entry {
        const char* text;
        size_t length;
        idstring id;
    };
    std::vector<Entry> _entries;
};

} // namespace kvl::xmlparse
