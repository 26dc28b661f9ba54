// Lookup: among the variants of a type and name, the one whose properties
// fit the query best under the resolution order.
#include "korvelx/config/database/database.h"

#include "korvelx/config/database/entry_properties.h"

#include <set>

namespace kvl {

const DatabaseEntry& Database::find(idstring type, idstring name, const Properties& properties) const {
    const std::vector<idstring>& order = _key_order;
    const size_t n = order.size();
    // The query's value for each property of the order; others are ignored.
    idstring query[32];
    for (size_t i = 0; i < n; ++i)
        query[i] = property_value(properties, order[i]);

    const DatabaseEntry* best = &DatabaseEntry::invalid();
    uint32_t best_score = 0;
    const auto [first, last] = _key_index.equal_range(DatabaseKeyTypeName{type, name});
    for (auto key = first; key != last; ++key) {
        uint32_t score = 0;
        bool rejected = false;
        for (size_t i = 0; i < n && !rejected; ++i) {
            const idstring value = property_value(key->properties, order[i]);
            if (value == query[i])
                score |= 1u << (n - 1 - i);
            else if (!value.empty())
                rejected = true;
        }
        // Not below: a score of 0 is still a fallback, and of equal scores the later key wins.
        if (!rejected && score >= best_score) {
            best = &_entries[key->position];
            best_score = score;
        }
    }
    return *best;
}

const DatabaseEntry& Database::lookup(idstring type, idstring name) const { return find(type, name, _globals); }

bool Database::contains(idstring type, idstring name, const Properties& properties) const {
    return _key_index.count(Key{type, name, properties, 0}) != 0;
}

const DatabaseEntry* Database::exact(idstring type, idstring name, const Properties& properties) const {
    const auto key = _key_index.find(Key{type, name, properties, 0});
    return key == _key_index.end() ? nullptr : &_entries[key->position];
}

void Database::find_entries(idstring type, std::vector<const DatabaseEntry*>& out, bool unique) const {
    const auto [first, last] = _key_index.equal_range(DatabaseKeyType{type});
    std::set<idstring> names;
    for (auto key = first; key != last; ++key) {
        if (!unique) {
            out.push_back(&_entries[key->position]);
            continue;
        }
        if (!names.insert(key->name).second)
            continue;
        const DatabaseEntry& best = lookup(type, key->name);
        if (best.valid())
            out.push_back(&best);
    }
}

} // namespace kvl
