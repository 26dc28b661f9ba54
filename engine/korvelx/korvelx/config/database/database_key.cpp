#include "korvelx/config/database/database_key.h"

#include "korvelx/config/database/entry_properties.h"

#include <algorithm>
#include <cstring>

namespace kvl {

bool DatabaseKeyLess::operator()(const DatabaseKey& a, const DatabaseKey& b) const {
    if (a.type != b.type)
        return a.type < b.type;
    if (a.name != b.name)
        return a.name < b.name;
    for (idstring property : _property_order) {
        const idstring va = property_value(a.properties, property);
        const idstring vb = property_value(b.properties, property);
        if (va != vb)
            return va < vb;
    }
    return false;
}

std::vector<const DatabaseKey*> keys_in_text_order(const std::set<DatabaseKey, DatabaseKeyLess>& index,
                                                   const std::vector<idstring>& property_order) {
    const auto compare_text = [](idstring a, idstring b) { return std::strcmp(a.c_str(), b.c_str()); };
    std::vector<const DatabaseKey*> keys;
    keys.reserve(index.size());
    for (const DatabaseKey& key : index)
        keys.push_back(&key);
    std::sort(keys.begin(), keys.end(), [&](const DatabaseKey* a, const DatabaseKey* b) {
        if (int c = compare_text(a->type, b->type))
            return c < 0;
        if (int c = compare_text(a->name, b->name))
            return c < 0;
        for (idstring property : property_order)
            if (int c = compare_text(property_value(a->properties, property), property_value(b->properties, property)))
                return c < 0;
        return false;
    });
    return keys;
}

} // namespace kvl
