#include "korvelx/objects/reference_map.h"

#include "korvelx/utility/error.h"

namespace kvl {

void ReferenceMap::request(uint32_t reference_id, std::unique_ptr<ReferencePatcher> patcher) {
    Entry& entry = _entries[reference_id];
    if (entry.object)
        patcher->patch(entry.object);
    else
        entry.pending.push_back(std::move(patcher));
}

void ReferenceMap::register_ref(uint32_t reference_id, PersistentObject* object) {
    Entry& entry = _entries[reference_id];
    if (entry.object) {
        KVL_CHECK_MSG(entry.object == object,
                      "ReferenceMap::register_ref() a reference is already registered with a different object");
        return;
    }
    entry.object = object;
    // Moved out first: a patch may not add to this list, but the list must be
    // empty afterwards whatever happens.
    std::vector<std::unique_ptr<ReferencePatcher>> pending = std::move(entry.pending);
    entry.pending.clear();
    for (auto& patcher : pending)
        patcher->patch(object);
}

uint32_t ReferenceMap::check_unresolved() {
    uint32_t count = 0;
    for (auto& [id, entry] : _entries) {
        count += static_cast<uint32_t>(entry.pending.size());
        entry.pending.clear();
    }
    return count;
}

} // namespace kvl
