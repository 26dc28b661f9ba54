#include "korvelx/objects/clone_manager.h"

#include "korvelx/objects/clone_mapping.h"
#include "korvelx/objects/reference_collector.h"
#include "korvelx/utility/error.h"

#include <memory>

namespace kvl {

CloneManager::~CloneManager() { release_all(); }

uint32_t CloneManager::clone(const std::vector<PersistentObject*>& roots) {
    ReferenceCollector collector;
    for (PersistentObject* root : roots)
        collector.collect(root);

    // Copies stay owned here until the group takes them, so that a failure
    // part-way deletes every copy made so far.
    std::vector<std::unique_ptr<PersistentObject>> made;
    CloneMapping mapping;
    for (PersistentObject* source : collector.objects()) {
        PersistentObject* copy = source->clone();
        if (!copy) {
            mapping.add(source, source, false);
            continue;
        }
        made.emplace_back(copy);
        KVL_CHECK_MSG(copy->is_a(source->type_id()),
                      "[Korvel:CloneManager]Trying to clone a object which does not have cloning mechanism implemented");
        mapping.add(source, copy, true);
    }

    std::vector<GroupEntry> entries;
    entries.reserve(mapping.entries().size());
    std::map<const PersistentObject*, bool> done;
    auto place = [&](const PersistentObject* source) {
        if (done[source])
            return;
        done[source] = true;
        const CloneMapping::Entry& entry = mapping.entries().at(source);
        PersistentObject* counterpart = reinterpret_cast<PersistentObject*>(entry.value);
        if (entry.newly_cloned)
            counterpart->patch_references(mapping);
        entries.push_back({counterpart, entry.newly_cloned});
    };
    for (PersistentObject* root : roots)
        if (root)
            place(root);
    for (const auto& [source, entry] : mapping.entries())
        place(source);
    for (const auto& [source, entry] : mapping.entries())
        if (entry.newly_cloned)
            reinterpret_cast<PersistentObject*>(entry.value)->post_clone();

    for (auto& copy : made)
        copy.release();
    const uint32_t id = _next_group++;
    _groups.emplace(id, std::move(entries));
    return id;
}

void CloneManager::release(uint32_t group) {
    const auto found = _groups.find(group);
    if (found == _groups.end())
        return;
    for (const GroupEntry& entry : found->second)
        if (entry.newly_cloned)
            delete entry.object;
    _groups.erase(found);
}

void CloneManager::release_all() {
    while (!_groups.empty())
        release(_groups.begin()->first);
    _next_group = 0;
}

void CloneManager::objects_of_type(uint32_t group, uint32_t type_id, std::vector<PersistentObject*>& out) const {
    const auto found = _groups.find(group);
    if (found == _groups.end())
        return;
    for (const GroupEntry& entry : found->second)
        if (entry.object->is_a(type_id))
            out.push_back(entry.object);
}

} // namespace kvl
