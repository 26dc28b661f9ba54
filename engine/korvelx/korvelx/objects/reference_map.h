#pragma once
// ReferenceMap: the reader's table of one stream, from a record's reference
// id to the object registered under it and the slots still waiting for it.
#include "korvelx/objects/persistent_object.h"
#include "korvelx/objects/reference_patcher.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace kvl {

class ReferenceMap {
public:
    ReferenceMap() = default;
    ReferenceMap(const ReferenceMap&) = delete;
    ReferenceMap& operator=(const ReferenceMap&) = delete;

    // Id 0 stores null at once; any other id fills the slot with the object
    // of that id when it is, or once it will be, registered.
    template <class T>
    void request_ref(uint32_t reference_id, T** slot) {
        if (reference_id == 0) {
            *slot = nullptr;
            return;
        }
        request(reference_id, std::make_unique<reference_patcher<T>>(slot));
    }

    // Runs the patcher at once when the id is registered, else keeps it.
    void request(uint32_t reference_id, std::unique_ptr<ReferencePatcher> patcher);
    // Registers the object and runs the patchers waiting for its id in the
    // order they came. Another object under a registered id is a failed check.
    void register_ref(uint32_t reference_id, PersistentObject* object);
    // The number of patchers still waiting; they are dropped unrun.
    uint32_t check_unresolved();

private:
    struct Entry {
        PersistentObject* object = nullptr;
        std::vector<std::unique_ptr<ReferencePatcher>> pending;
    };
    std::map<uint32_t, Entry> _entries;
};

} // namespace kvl
