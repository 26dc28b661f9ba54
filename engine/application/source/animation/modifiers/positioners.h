#pragma once
// Positioners tell an IK modifier where its end object should be: where
// scripts last said (script), a fixed offset in a reference object's axes
// (lock), or where another object of the model is in the animated pose
// (animation). The definition is read from the modifier's "position"
// element; each modifier instance makes its own instance.
#include "animation/modifiers/lock_reference.h"

#include "korvelx/collections/idstring.h"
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

class IKPositionerInstance {
public:
    virtual ~IKPositionerInstance() = default;
    virtual void prepare(const std::vector<PoseEntry>& pose) { (void)pose; }
    // False when there is no target this frame.
    virtual bool target(kvl::Vector3& out, const std::vector<PoseEntry>& pose, const kvl::Vector3& end) = 0;
    virtual void set_target_position(const kvl::Vector3& position) { (void)position; }
    virtual void set_object(kvl::Object3D* object) { (void)object; }
};

class IKPositioner {
public:
    explicit IKPositioner(AnimatableSet* animatable_set) : _animatable_set(animatable_set) {}
    IKPositioner(const IKPositioner&) = delete;
    IKPositioner& operator=(const IKPositioner&) = delete;
    virtual ~IKPositioner() = default;

    virtual void load(const kvl::Node& node) { (void)node; }
    virtual std::unique_ptr<IKPositionerInstance> create_instance(StateMachineInstance* instance) = 0;

    // The kind of the element's "type", loaded; null after the "Unknown
    // modifier type" line.
    static std::unique_ptr<IKPositioner> create(AnimatableSet* animatable_set, const kvl::Node& node);

    AnimatableSet* _animatable_set;
};

class ScriptPositioner : public IKPositioner {
public:
    using IKPositioner::IKPositioner;
    std::unique_ptr<IKPositionerInstance> create_instance(StateMachineInstance* instance) override;
};

class ScriptPositionerInstance : public IKPositionerInstance {
public:
    bool target(kvl::Vector3& out, const std::vector<PoseEntry>& pose, const kvl::Vector3& end) override;
    void set_target_position(const kvl::Vector3& position) override { _target = position; }

    kvl::Vector3 _target{0.0f, 0.0f, 0.0f};
};

class LockPositioner : public IKPositioner {
public:
    using IKPositioner::IKPositioner;
    void load(const kvl::Node& node) override;
    std::unique_ptr<IKPositionerInstance> create_instance(StateMachineInstance* instance) override;

    kvl::idstring _relative;
    kvl::Vector3 _offset{0.0f, 0.0f, 0.0f};
};

class LockPositionerInstance : public IKPositionerInstance {
public:
    LockPositionerInstance(const LockPositioner& definition, StateMachineInstance* instance);
    bool target(kvl::Vector3& out, const std::vector<PoseEntry>& pose, const kvl::Vector3& end) override;
    void set_target_position(const kvl::Vector3& position) override { _offset = position; }
    void set_object(kvl::Object3D* object) override { _reference.set_object(object); }

    LockReference _reference;
    kvl::Vector3 _offset;
};

class AnimationPositioner : public IKPositioner {
public:
    using IKPositioner::IKPositioner;
    void load(const kvl::Node& node) override;
    std::unique_ptr<IKPositionerInstance> create_instance(StateMachineInstance* instance) override;

    kvl::idstring _target;
};

class AnimationPositionerInstance : public IKPositionerInstance {
public:
    AnimationPositionerInstance(const AnimationPositioner& definition, StateMachineInstance* instance);
    void prepare(const std::vector<PoseEntry>& pose) override;
    // False while the target object is missing from the model.
    bool target(kvl::Vector3& out, const std::vector<PoseEntry>& pose, const kvl::Vector3& end) override;

    IKChain _chain;
    kvl::Vector3 _position{0.0f, 0.0f, 0.0f};
};

} // namespace animation
