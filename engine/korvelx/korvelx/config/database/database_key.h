#pragma once
// The index key of a database entry and the key order that makes entries
// unique: type, name, then the values of the properties of the resolution
// order, all compared by interned identity. Properties outside the order
// take no part, so two entries that agree on every ordered property are the
// same key however their other properties differ.
#include "korvelx/collections/idstring.h"
#include "korvelx/config/keyvaluepairs.h"

#include <cstdint>
#include <set>
#include <vector>

namespace kvl {

struct DatabaseKey {
    idstring type;
    idstring name;
    KeyValuePairs properties;
    // The entry's place in the database's entry array.
    uint32_t position = 0;
};

// Probes for the keys of one type, or of one type and name, in a key index.
struct DatabaseKeyType {
    idstring type;
};
struct DatabaseKeyTypeName {
    idstring type;
    idstring name;
};

class DatabaseKeyLess {
public:
    using is_transparent = void;

    DatabaseKeyLess() = default;
    explicit DatabaseKeyLess(std::vector<idstring> property_order) : _property_order(std::move(property_order)) {}

    const std::vector<idstring>& property_order() const { return _property_order; }

    bool operator()(const DatabaseKey& a, const DatabaseKey& b) const;

    bool operator()(const DatabaseKey& a, const DatabaseKeyType& b) const { return a.type < b.type; }
    bool operator()(const DatabaseKeyType& a, const DatabaseKey& b) const { return a.type < b.type; }
    bool operator()(const DatabaseKey& a, const DatabaseKeyTypeName& b) const {
        return a.type != b.type ? a.type < b.type : a.name < b.name;
    }
    bool operator()(const DatabaseKeyTypeName& a, const DatabaseKey& b) const {
        return a.type != b.type ? a.type < b.type : a.name < b.name;
    }

private:
    std::vector<idstring> _property_order;
};

// The keys of an index ordered by text: type, name, then the value of each
// property of property_order (a missing one as ""). Files written from an
// index read the same in every run this way, whatever the identities are.
std::vector<const DatabaseKey*> keys_in_text_order(const std::set<DatabaseKey, DatabaseKeyLess>& index,
                                                   const std::vector<idstring>& property_order);

} // namespace kvl
