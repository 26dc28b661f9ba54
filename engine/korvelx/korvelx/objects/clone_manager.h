#pragma once
// CloneManager: copies sets of objects with everything they reference,
// shares what declines to copy itself, rewires the copies' references, and
// keeps each result as a numbered group until it is released.
#include "korvelx/objects/persistent_object.h"

#include <cstdint>
#include <map>
#include <vector>

namespace kvl {

class CloneManager {
public:
    struct GroupEntry {
        PersistentObject* object = nullptr;
        // Made by the clone operation and deleted with the group; shared
        // source objects are listed but not owned.
        bool newly_cloned = false;
    };

    CloneManager() = default;
    CloneManager(const CloneManager&) = delete;
    CloneManager& operator=(const CloneManager&) = delete;
    ~CloneManager();

    // Clones the roots and what they reference; answers the new group's id.
    // The group lists the roots' counterparts first, in the roots' order.
    uint32_t clone(const std::vector<PersistentObject*>& roots);
    // Deletes the group's own copies and forgets the group; an unknown id does nothing.
    void release(uint32_t group);
    void release_all();

    // Appends, in group order, the group's objects whose is_a accepts the id.
    void objects_of_type(uint32_t group, uint32_t type_id, std::vector<PersistentObject*>& out) const;

private:
    std::map<uint32_t, std::vector<GroupEntry>> _groups;
    uint32_t _next_group = 0;
};

} // namespace kvl
