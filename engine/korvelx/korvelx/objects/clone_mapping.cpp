#include "korvelx/objects/clone_mapping.h"

#include "korvelx/utility/error.h"

namespace kvl {

void CloneMapping::add(const PersistentObject* source, PersistentObject* counterpart, bool newly_cloned) {
    _entries[source] = Entry{reinterpret_cast<uintptr_t>(counterpart), newly_cloned};
}

void CloneMapping::add_reference_id(const PersistentObject* object, uint32_t reference_id) {
    _entries[object] = Entry{reference_id, false};
}

uintptr_t CloneMapping::find_or_fail(const PersistentObject* object) const {
    const auto found = object ? _entries.find(object) : _entries.end();
    KVL_CHECK_MSG(found != _entries.end(), "[Korvel:CloneMapping] Reference patching failed.");
    return found->second.value;
}

uintptr_t CloneMapping::map(const PersistentObject* object, bool allow_identity) {
    if (!object)
        return 0;
    const auto found = _entries.find(object);
    if (found != _entries.end())
        return found->second.value;
    if (!allow_identity)
        throw UnkownReferenceError("Unkown reference target!");
    const uintptr_t self = reinterpret_cast<uintptr_t>(object);
    _entries.emplace(object, Entry{self, false});
    return self;
}

uint32_t CloneMapping::reference_id(const PersistentObject* object) {
    return static_cast<uint32_t>(map(object, false));
}

} // namespace kvl
