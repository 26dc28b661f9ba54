#include "openal/instances/composite/child_list.h"

#include "openal/world/world.h"

#include <algorithm>

namespace openal {

void ChildList::add(kvl::SoundInstance* child) {
    _children.emplace_back(child);
}

kvl::SoundInstance* ChildList::live(size_t index) const {
    kvl::SoundInstance* child = _children[index].get();
    return child && _world->is_registered(child) ? child : nullptr;
}

void ChildList::each_live(const std::function<void(kvl::SoundInstance&)>& visit) const {
    for (size_t i = 0; i < _children.size(); ++i)
        if (kvl::SoundInstance* child = live(i)) visit(*child);
}

bool ChildList::all_ready() const {
    for (size_t i = 0; i < _children.size(); ++i)
        if (kvl::SoundInstance* child = live(i); child && !child->is_ready()) return false;
    return true;
}

void ChildList::drop_finished_front() {
    size_t gone = 0;
    while (gone < _children.size() && !live(gone)) ++gone;
    _children.erase(_children.begin(), _children.begin() + static_cast<std::ptrdiff_t>(gone));
}

void ChildList::drop_finished() {
    std::vector<kvl::WeakPointer<kvl::SoundInstance>> kept;
    for (size_t i = 0; i < _children.size(); ++i)
        if (live(i)) kept.push_back(_children[i]);
    _children = std::move(kept);
}

void ChildList::remove_all() {
    std::vector<kvl::SoundInstance*> held;
    each_live([&held](kvl::SoundInstance& child) { held.push_back(&child); });
    _children.clear();
    for (kvl::SoundInstance* child : held)
        if (_world->is_registered(child)) _world->remove_instance(child);
}

} // namespace openal
