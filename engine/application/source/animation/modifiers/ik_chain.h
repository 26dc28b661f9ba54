#pragma once
// The working copy of a path of scene objects, from the model's top object
// down to one end object, through which modifiers see and change where the
// objects stand in the current pose. Solvers change the world matrices;
// to_local turns them back into the local transforms written to the pose.
#include "animation/blending/pose_entry.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/utility/maths/matrix4.h"

#include <cstdint>
#include <vector>

namespace kvl {
class Object3D;
}

class Unit;

namespace animation {

class AnimatableSet;

class IKChain {
public:
    enum Mode : int32_t { WORLD = 0, LOCAL = 1 };

    struct Element {
        kvl::Matrix4 local;
        kvl::Matrix4 world;
        int32_t animatable_index = -1;
        kvl::Object3D* object = nullptr;
    };

    // Empty when the end object is missing. The walk up stops where the
    // parents leave the unit's scene model.
    IKChain(const Unit* unit, kvl::Object3D* end, const AnimatableSet* animatable_set);

    void from_pose(const std::vector<PoseEntry>& pose);
    void to_world();
    void to_local();

    kvl::Matrix4& world(int32_t i);
    kvl::Matrix4& local(int32_t i);
    // Element i's local transform into its bone's pose entry, marked
    // changed; nothing for an element no bone animates.
    void write_local(int32_t i, std::vector<PoseEntry>& pose);

    int32_t count() const { return static_cast<int32_t>(_elements.size()); }
    bool empty() const { return _elements.empty(); }
    int32_t last() const { return count() - 1; }
    const std::vector<Element>& elements() const { return _elements; }
    const std::vector<int32_t>& index_map() const { return _index_map; }
    bool animated() const { return _animated; }
    Mode mode() const { return _mode; }

private:
    std::vector<Element> _elements;
    std::vector<int32_t> _index_map;
    Mode _mode = LOCAL;
    bool _animated = false;
};

} // namespace animation

namespace animation {

// The object of the unit's scene model of that name; none for the empty
// name, a name the model does not hold, or a unit without a model.
kvl::Object3D* model_object(const Unit* unit, kvl::idstring name);

} // namespace animation
