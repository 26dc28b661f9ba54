#pragma once
// A selection of database entries, by type, name and property vector. The
// empty set stands for every entry.
#include "korvelx/config/database/database_entry.h"

#include <cstddef>
#include <set>

namespace kvl {

// Type identity, then name identity, then the property vectors.
struct DatabaseEntryLess {
    bool operator()(const DatabaseEntry& a, const DatabaseEntry& b) const;
};

class DatabaseEntrySet {
public:
    using Entries = std::set<DatabaseEntry, DatabaseEntryLess>;

    DatabaseEntrySet() = default;
    DatabaseEntrySet(std::initializer_list<DatabaseEntry> entries) : _entries(entries) {}

    void insert(const DatabaseEntry& entry) { _entries.insert(entry); }
    bool contains(const DatabaseEntry& entry) const { return _entries.count(entry) != 0; }
    // Empty, or holding the entry: the selection lets the entry through.
    bool open_for(const DatabaseEntry& entry) const { return _entries.empty() || contains(entry); }
    bool empty() const { return _entries.empty(); }
    size_t size() const { return _entries.size(); }
    const Entries& entries() const { return _entries; }

private:
    Entries _entries;
};

} // namespace kvl
