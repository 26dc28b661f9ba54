#pragma once
// CloneMapping: for one clone operation, each source object's counterpart
// (its new copy, or itself when it is shared); for one object-file writer,
// each object's reference id. Keys are the objects' persistent-object
// addresses, so any base pointer of an object finds its entry.
#include "korvelx/objects/persistent_object.h"

#include <cstdint>
#include <map>
#include <type_traits>

namespace kvl {

class CloneMapping {
public:
    struct Entry {
        // The counterpart's address, or the reference id in a writer's map.
        uintptr_t value = 0;
        bool newly_cloned = false;
    };

    // Enters (or replaces) a source object's counterpart.
    void add(const PersistentObject* source, PersistentObject* counterpart, bool newly_cloned);
    // Enters (or replaces) the id under which a writer stores the object.
    void add_reference_id(const PersistentObject* object, uint32_t reference_id);

    // Strict: null gives null; an object the mapping does not hold is a failed
    // check "[Korvel:CloneMapping] Reference patching failed.".
    template <class T>
    T* lookup(T* object) const {
        if (!object)
            return nullptr;
        PersistentObject* counterpart = reinterpret_cast<PersistentObject*>(find_or_fail(as_persistent(object)));
        if constexpr (std::is_base_of_v<PersistentObject, T>)
            return static_cast<T*>(counterpart);
        else
            return dynamic_cast<T*>(counterpart);
    }

    // Null gives 0; a held object its value; another object, with identity
    // allowed, is entered as its own counterpart; without, it raises
    // UnkownReferenceError "Unkown reference target!".
    uintptr_t map(const PersistentObject* object, bool allow_identity);
    // What a writer stores for a reference: map without identity.
    uint32_t reference_id(const PersistentObject* object);

    const std::map<const PersistentObject*, Entry>& entries() const { return _entries; }

private:
    template <class T>
    static const PersistentObject* as_persistent(T* object) {
        if constexpr (std::is_base_of_v<PersistentObject, T>)
            return object;
        else
            return dynamic_cast<const PersistentObject*>(object);
    }
    uintptr_t find_or_fail(const PersistentObject* object) const;

    std::map<const PersistentObject*, Entry> _entries;
};

} // namespace kvl
