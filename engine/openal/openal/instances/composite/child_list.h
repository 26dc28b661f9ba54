#pragma once
// ChildList: the instances a composite started through the world. The world
// owns and may remove them at any time, so each is held weakly and touched
// only while the world still holds it.
#include "korvelx/media/sound_instance.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include <functional>
#include <vector>

namespace openal {

class World;

class ChildList {
public:
    explicit ChildList(World* world) : _world(world) {}

    void add(kvl::SoundInstance* child);
    // The child at the index while the world holds it; null otherwise.
    kvl::SoundInstance* live(size_t index) const;
    size_t size() const { return _children.size(); }
    bool empty() const { return _children.empty(); }
    // Calls the function with every child the world still holds, in order.
    void each_live(const std::function<void(kvl::SoundInstance&)>& visit) const;
    bool all_ready() const;
    void drop_finished_front();
    void drop_finished();
    // Removes every child the world still holds, and forgets them all.
    void remove_all();

private:
    World* _world;
    std::vector<kvl::WeakPointer<kvl::SoundInstance>> _children;
};

} // namespace openal
