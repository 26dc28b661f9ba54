#pragma once
// Rotators turn an IK modifier's end rotation into the rotation it should
// take: what scripts set (a whole rotation, an axis direction or a point to
// look at), a fixed turn in a reference object's frame (lock), or the
// rotation of another object of the model in the animated pose (animation).
#include "animation/modifiers/lock_reference.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/vector3.h"

#include <memory>
#include <vector>

namespace kvl {
class Node;
class Object3D;
} // namespace kvl

namespace animation {

class AnimatableSet;
class StateMachineInstance;

class IKRotatorInstance {
public:
    virtual ~IKRotatorInstance() = default;
    virtual void prepare(const std::vector<PoseEntry>& pose) { (void)pose; }
    // Takes the end's current world rotation in rotation and leaves the
    // target there; false when there is no target this frame.
    virtual bool target(const std::vector<PoseEntry>& pose, const kvl::Vector3& end, kvl::GQuat& rotation) = 0;
    virtual void set_target_rotation(const kvl::GQuat& rotation) { (void)rotation; }
    virtual void set_target_axis(int axis, const kvl::Vector3& direction) { (void)axis, (void)direction; }
    virtual void set_target_look_at(int axis, const kvl::Vector3& point) { (void)axis, (void)point; }
    virtual void set_object(kvl::Object3D* object) { (void)object; }
};

class IKRotator {
public:
    explicit IKRotator(AnimatableSet* animatable_set) : _animatable_set(animatable_set) {}
    IKRotator(const IKRotator&) = delete;
    IKRotator& operator=(const IKRotator&) = delete;
    virtual ~IKRotator() = default;

    virtual void load(const kvl::Node& node) { (void)node; }
    virtual std::unique_ptr<IKRotatorInstance> create_instance(StateMachineInstance* instance) = 0;

    // The kind of the element's "type", loaded; null after the "Unknown
    // modifier type" line.
    static std::unique_ptr<IKRotator> create(AnimatableSet* animatable_set, const kvl::Node& node);

    AnimatableSet* _animatable_set;
};

class ScriptRotator : public IKRotator {
public:
    using IKRotator::IKRotator;
    std::unique_ptr<IKRotatorInstance> create_instance(StateMachineInstance* instance) override;
};

class ScriptRotatorInstance : public IKRotatorInstance {
public:
    enum Mode : int32_t { ROTATION = 0, AXIS = 1, LOOK_AT = 2 };

    bool target(const std::vector<PoseEntry>& pose, const kvl::Vector3& end, kvl::GQuat& rotation) override;
    void set_target_rotation(const kvl::GQuat& rotation) override;
    void set_target_axis(int axis, const kvl::Vector3& direction) override;
    void set_target_look_at(int axis, const kvl::Vector3& point) override;

    int32_t _mode = ROTATION;
    kvl::GQuat _rotation;
    kvl::Vector3 _direction{0.0f, 0.0f, 0.0f};
    kvl::Vector3 _look_at{0.0f, 0.0f, 0.0f};
    int32_t _axis = 0;
};

class LockRotator : public IKRotator {
public:
    using IKRotator::IKRotator;
    // The offset is rot1 · rot2 · rot3 of those present.
    void load(const kvl::Node& node) override;
    std::unique_ptr<IKRotatorInstance> create_instance(StateMachineInstance* instance) override;

    kvl::idstring _relative;
    kvl::GQuat _offset;
};

class LockRotatorInstance : public IKRotatorInstance {
public:
    LockRotatorInstance(const LockRotator& definition, StateMachineInstance* instance);
    bool target(const std::vector<PoseEntry>& pose, const kvl::Vector3& end, kvl::GQuat& rotation) override;
    void set_target_rotation(const kvl::GQuat& rotation) override { _offset = rotation; }
    void set_object(kvl::Object3D* object) override { _reference.set_object(object); }

    // Held weakly like the positioner's: a destroyed reference gives no target.
    LockReference _reference;
    kvl::GQuat _offset;
};

class AnimationRotator : public IKRotator {
public:
    using IKRotator::IKRotator;
    void load(const kvl::Node& node) override;
    std::unique_ptr<IKRotatorInstance> create_instance(StateMachineInstance* instance) override;

    kvl::idstring _target;
    // -1: the whole rotation.
    int32_t _axis = -1;
};

class AnimationRotatorInstance : public IKRotatorInstance {
public:
    AnimationRotatorInstance(const AnimationRotator& definition, StateMachineInstance* instance);
    void prepare(const std::vector<PoseEntry>& pose) override;
    // False while the target object is missing from the model.
    bool target(const std::vector<PoseEntry>& pose, const kvl::Vector3& end, kvl::GQuat& rotation) override;

    const AnimationRotator& _definition;
    IKChain _chain;
    kvl::GQuat _rotation;
};

} // namespace animation
