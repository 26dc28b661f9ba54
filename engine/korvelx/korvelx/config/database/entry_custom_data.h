#pragma once
// Per-type extra data of database entries, supplied by the subsystems that
// own it (textures keep their "metadata" elements this way), and the
// program-wide registry of factories that every entry reader consults.
#include "korvelx/collections/idstring.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kvl {

class Archive;
class Node;
class StringTable;

class EntryCustomData {
public:
    virtual ~EntryCustomData() = default;
    virtual std::unique_ptr<EntryCustomData> clone() const = 0;
    // Called once for every child element of the entry's element that is not a "property".
    virtual void load_xml(const Node& element) = 0;
    // Adds every text that save will write.
    virtual void collect_strings(StringTable& strings) const = 0;
    // Binary form: texts are named by their string-table index.
    virtual void save(Archive& archive, StringTable& strings) const = 0;
    virtual void load(Archive& archive, StringTable& strings) = 0;
};

using CustomDataFactory = std::function<std::unique_ptr<EntryCustomData>()>;

// (type, factory) pairs. Filled at start-up, before any database is read,
// and read without a lock afterwards.
class CustomDataRegistry {
public:
    // Replaces the factory of a type already listed, else appends.
    void add(idstring type, CustomDataFactory factory);
    // New custom data for the type, or null when it has no factory.
    std::unique_ptr<EntryCustomData> make(idstring type) const;
    bool has(idstring type) const;

private:
    std::vector<std::pair<idstring, CustomDataFactory>> _factories;
};

} // namespace kvl
