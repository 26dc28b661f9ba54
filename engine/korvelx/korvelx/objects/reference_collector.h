#pragma once
// ReferenceCollector: the objects gathered for one clone operation, the
// closure of its roots under collect_references, ordered by address.
#include "korvelx/objects/persistent_object.h"

#include <set>

namespace kvl {

class ReferenceCollector {
public:
    // Adds the object and, the first time, what it references; null is skipped.
    void collect(PersistentObject* object) {
        if (!object || !_objects.insert(object).second)
            return;
        object->collect_references(*this);
    }

    const std::set<PersistentObject*>& objects() const { return _objects; }

private:
    std::set<PersistentObject*> _objects;
};

} // namespace kvl
