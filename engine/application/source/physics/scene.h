#pragma once
// The physics world of one game world: one scene stepped with a fixed step
// length, a cache of materials, and the library's notifications (joint
// breaks, wake and sleep, contacts). It switches the command queue between
// deferred (a step runs) and immediate (none runs).
#include "platform/physics/nx_scene.h"

#include "particlesystem/physx/physx_fluid_manager.h"

#include "korvelx/utility/maths/vector3.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

namespace ps3_name_collision {
class Body;
}

// Compares the fields, not the bytes: padding never splits equal descriptions.
struct MaterialDescLess {
    bool operator()(const NxMaterialDesc& a, const NxMaterialDesc& b) const;
};

class PhysicsScene : public NxUserNotify, public NxUserContactReport {
public:
    // The world's box: maximum corner first, centimetres. Throws
    // ErrorWithCStack when the scene cannot be made.
    PhysicsScene(const kvl::Vector3& box_max, const kvl::Vector3& box_min);
    ~PhysicsScene() override;
    PhysicsScene(const PhysicsScene&) = delete;
    PhysicsScene& operator=(const PhysicsScene&) = delete;

    // The description the scene is made from, for that box.
    static NxSceneDesc describe(const kvl::Vector3& box_max, const kvl::Vector3& box_min, NxBounds3& bounds);
    // Where the scene learns the number of processor cores; null restores
    // the processor information. For tests.
    using CoreCountSource = size_t (*)();
    static void set_core_count_source(CoreCountSource source);

    // Frame time into whole steps.
    void update(float frame_time);
    // Starts the pending steps; without "multithreaded" they end here too.
    void simulate();
    // Ends a running step and runs the queued commands.
    void fetch_results();

    // Refuses (a check failure) a step outside these bounds or a count
    // outside 1 to max_step_count.
    static constexpr float min_step_length = 0.001f;
    static constexpr float max_step_length = 0.25f;
    static constexpr int32_t max_step_count = 100;
    void set_timings(float step_length, int32_t max_steps);
    float step_length() const { return _step_length; }
    int32_t max_steps() const { return _max_steps; }
    int32_t steps() const { return _steps; }
    float time_accumulator() const { return _time_accumulator; }
    float fetched_remainder() const { return _fetched_remainder; }
    bool step_running() const { return _step_running; }
    // Centimetres per second squared.
    void set_gravity(const kvl::Vector3& gravity);

    NxMaterialIndex get_material(const NxMaterialDesc& description);
    size_t num_materials() const { return _materials.size(); }

    NxScene* scene() const { return _scene; }
    // The full manager when the context's "physx_fluids" is set, else the nil one.
    PhysxFluidManagerInterface& fluid_manager() const { return *_fluid_manager; }
    // Null without hardware physics: cloths then live in the scene itself.
    NxCompartment* cloth_compartment() const { return _cloth_compartment; }

    bool onJointBreak(NxReal breaking_impulse, NxJoint& joint) override { return on_joint_break(breaking_impulse, joint); }
    void onWake(NxActor** actors, NxU32 count) override { on_wake(actors, count); }
    void onSleep(NxActor** actors, NxU32 count) override { on_sleep(actors, count); }
    void onContactNotify(NxContactPair& pair, NxU32 events) override { on_contact_notify(pair, events); }

    bool on_joint_break(NxReal breaking_impulse, NxJoint& joint);
    void on_wake(NxActor** actors, NxU32 count);
    void on_sleep(NxActor** actors, NxU32 count);
    void on_contact_notify(NxContactPair& pair, NxU32 events);

private:
    NxScene* _scene = nullptr;
    bool _step_running = false;
    float _time_accumulator = 0.0f;
    float _fetched_remainder = 0.0f;
    float _running_remainder = 0.0f;
    float _step_length = 1.0f / 60.0f;
    int32_t _max_steps = 3;
    int32_t _steps = 0;
    std::map<NxMaterialDesc, NxMaterial*, MaterialDescLess> _materials;
    NxCompartment* _rigid_compartment = nullptr;
    NxCompartment* _cloth_compartment = nullptr;
    std::unique_ptr<PhysxFluidManagerInterface> _fluid_manager;
};
