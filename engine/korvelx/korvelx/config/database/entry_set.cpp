#include "korvelx/config/database/entry_set.h"

#include "korvelx/config/database/entry_properties.h"

namespace kvl {

bool DatabaseEntryLess::operator()(const DatabaseEntry& a, const DatabaseEntry& b) const {
    if (a.type() != b.type())
        return a.type() < b.type();
    if (a.name() != b.name())
        return a.name() < b.name();
    return properties_less(a.properties(), b.properties());
}

} // namespace kvl
