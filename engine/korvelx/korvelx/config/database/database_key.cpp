#include "korvelx/config/database/database_key.h"

#include "korvelx/config/database/entry_properties.h"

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

} // namespace kvl
