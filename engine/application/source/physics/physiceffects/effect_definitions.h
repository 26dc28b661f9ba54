#pragma once
// The definitions that physical-effect files describe: actions (what is done
// to one body or unit), shapes (regions of the world) and effects (lines of
// applied actions saying to what, from when and for how long). Values are
// expressions compiled once, when the file is read, and evaluated on use.
#include "world/slot_mask.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/script/binding/script_ref.h"
#include "korvelx/utility/expressions/expression.h"
#include "korvelx/utility/maths/vector3.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include <cstdint>
#include <memory>
#include <vector>

class BodyFinder;
class Unit;

namespace kvl {
class Object3D;
class XMLNode;
} // namespace kvl

namespace ps3_name_collision {
class Body;
}

namespace PhysicsEffects {

class EffectManager;
class ActionInstance;
class AppliedActionInstance;
struct EffectTarget;

using Expression = kvl::ExpressionProgram;

class Base {
public:
    virtual ~Base() = default;
    virtual bool parse(const kvl::XMLNode& node, EffectManager& manager);
    kvl::idstring name;
};

// One effect parameter. What it refers to is held weakly: a thing destroyed
// while an effect still holds the value reads as absent.
struct ParameterValue {
    enum Kind : int32_t {
        NONE = 0,
        VECTOR = 1,
        OBJECT = 2,
        UNIT = 3,
        BODY = 4,
        BODY_CENTER_OF_MASS = 5,
        BODY_POINT = 6,
        BODY_CENTER_OF_MASS_POINT = 7
    };
    int32_t kind = NONE;
    kvl::Vector3 value;
    kvl::WeakPointer<kvl::Object3D> object;
    kvl::WeakPointer<Unit> unit;
    kvl::WeakPointer<ps3_name_collision::Body> body;

    // The position the kind stands for; zero for none or a thing gone.
    kvl::Vector3 position() const;
};

class Action : public Base {
public:
    bool parse(const kvl::XMLNode& node, EffectManager& manager) override;
    virtual std::unique_ptr<ActionInstance> make_instance() = 0;
    Expression share;
};

class ForceAction : public Action {
public:
    bool parse(const kvl::XMLNode& node, EffectManager& manager) override;
    std::unique_ptr<ActionInstance> make_instance() override;
    Expression force, at;
    bool has_at = false;
};

class PushAction : public Action {
public:
    bool parse(const kvl::XMLNode& node, EffectManager& manager) override;
    std::unique_ptr<ActionInstance> make_instance() override;
    Expression velocity, mass, delay, at;
    bool has_at = false;
    // Whether the delay's text is other than exactly "0".
    bool has_delay = false;
};

class AccelerationAction : public Action {
public:
    bool parse(const kvl::XMLNode& node, EffectManager& manager) override;
    std::unique_ptr<ActionInstance> make_instance() override;
    Expression acceleration, at;
    bool has_at = false;
};

class RotAccelerationAction : public Action {
public:
    bool parse(const kvl::XMLNode& node, EffectManager& manager) override;
    std::unique_ptr<ActionInstance> make_instance() override;
    Expression acceleration;
};

class WaterAction : public Action {
public:
    bool parse(const kvl::XMLNode& node, EffectManager& manager) override;
    std::unique_ptr<ActionInstance> make_instance() override;
    Expression level, density, gravity, velocity, velocity_damp, rotation_damp, normal;
    SlotMask no_drift_slots;
    kvl::idstring surface;
};

class DampAction : public Action {
public:
    bool parse(const kvl::XMLNode& node, EffectManager& manager) override;
    std::unique_ptr<ActionInstance> make_instance() override;
    Expression time, velocity, position, angular_velocity, up, forward, line, plane, max_acceleration, at;
    bool has_velocity = false, has_position = false, has_angular_velocity = false, has_up = false,
         has_forward = false, has_line = false, has_plane = false, has_at = false;
};

// A region of the world placed at a source; the finder does the geometry.
class Shape : public Base {
public:
    bool parse(const kvl::XMLNode& node, EffectManager& manager) override;
    // The volume placed at the source; the source's unit is left out.
    virtual void setup_finder(BodyFinder& finder, EffectManager& manager, const EffectTarget& source) = 0;
    // In the finder's order, only in the shape's slots.
    void find_bodies(EffectManager& manager, const EffectTarget& source,
                     std::vector<ps3_name_collision::Body*>& bodies);
    void find_units(EffectManager& manager, const EffectTarget& source, std::vector<Unit*>& units);
    // Slots and the left-out unit play no part here.
    bool contains(EffectManager& manager, const EffectTarget& source, const kvl::Vector3& position);
    SlotMask slots = SlotMask::all();
};

class BoundingVolumeShape : public Shape {
public:
    void setup_finder(BodyFinder& finder, EffectManager& manager, const EffectTarget& source) override;
};

class SphereShape : public Shape {
public:
    bool parse(const kvl::XMLNode& node, EffectManager& manager) override;
    void setup_finder(BodyFinder& finder, EffectManager& manager, const EffectTarget& source) override;
    Expression radius;
};

class ConeShape : public Shape {
public:
    bool parse(const kvl::XMLNode& node, EffectManager& manager) override;
    void setup_finder(BodyFinder& finder, EffectManager& manager, const EffectTarget& source) override;
    Expression dir, length, radius;
};

class CylinderShape : public ConeShape {
public:
    void setup_finder(BodyFinder& finder, EffectManager& manager, const EffectTarget& source) override;
};

class AppliedAction : public Base {
public:
    bool parse(const kvl::XMLNode& node, EffectManager& manager) override;
    virtual std::unique_ptr<AppliedActionInstance> make_instance(const EffectTarget& target,
                                                                 const kvl::ScriptRef& callback) = 0;
    Action* action = nullptr;
    Expression at, duration;
};

class UnitAction : public AppliedAction {
public:
    std::unique_ptr<AppliedActionInstance> make_instance(const EffectTarget& target,
                                                         const kvl::ScriptRef& callback) override;
};

class BodyAction : public AppliedAction {
public:
    bool parse(const kvl::XMLNode& node, EffectManager& manager) override;
    std::unique_ptr<AppliedActionInstance> make_instance(const EffectTarget& target,
                                                         const kvl::ScriptRef& callback) override;
    kvl::idstring body;
};

class WorldAction : public AppliedAction {
public:
    bool parse(const kvl::XMLNode& node, EffectManager& manager) override;
    std::unique_ptr<AppliedActionInstance> make_instance(const EffectTarget& target,
                                                         const kvl::ScriptRef& callback) override;
    Shape* shape = nullptr;
    kvl::idstring source;
    float culling_distance = 2000.0f;
    bool freeze_on_cull = true;
    int32_t refresh_period = 0;
};

// The force field's description as the physics layer will take it: no
// actor, identity pose, the effect's groups and interactions.
struct ForceFieldDescriptor {
    int32_t coordinates = 1; // 1 spherical, 2 cylindrical
    uint32_t groups_mask[4] = {512, 0, 256, 0};
    uint16_t group = 0;
    int32_t variety = 0;
    int32_t fluid_type = 3, cloth_type = 3, soft_body_type = 3, rigid_body_type = 3;
    uint32_t flags = 480;
};

class ForceFieldAction : public AppliedAction {
public:
    enum Kind : int32_t { UNSET = -1, EXPLOSION = 0, CAPSULE = 1 };
    bool parse(const kvl::XMLNode& node, EffectManager& manager) override;
    std::unique_ptr<AppliedActionInstance> make_instance(const EffectTarget& target,
                                                         const kvl::ScriptRef& callback) override;
    int32_t kind = UNSET;
    ForceFieldDescriptor descriptor;
    float field_duration = 1.0f;
    float target_velocity = 1.0f, noise = 0.0f, force = 100.0f, start_radius = 1.0f, end_radius = 1.0f;
    Expression length;
};

class Effect : public Base {
public:
    bool parse(const kvl::XMLNode& node, EffectManager& manager) override;
    Expression duration;
    std::vector<std::unique_ptr<AppliedAction>> applied_actions;
    std::vector<ParameterValue> default_parameters;
};

// The definition of the node's tag, parsed; null when its parse fails (or,
// for shapes, the tag names none).
std::unique_ptr<Action> make_action(const kvl::XMLNode& node, EffectManager& manager);
std::unique_ptr<Shape> make_shape(const kvl::XMLNode& node, EffectManager& manager);
std::unique_ptr<Effect> make_effect(const kvl::XMLNode& node, EffectManager& manager);

} // namespace PhysicsEffects
