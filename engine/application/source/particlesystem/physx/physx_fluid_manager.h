#pragma once
// Fluids of the particle system: definitions read from "fluid" entries, a
// queue of commands run after each fetched physics step, the live fluids of
// the physics scene with their particle buffers, and the per-particle state
// the physics layer does not keep (rest, orientation, angle, size, frame).
#include "particlesystem/billboard_groups.h"
#include "particlesystem/physx/fluid_visualizer.h"
#include "platform/physics/nx_scene.h"

#include "korvelx/render/render_state_object.h"
#include "korvelx/script/binding/script_reference.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/config/node.h"
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/vector2.h"
#include "korvelx/utility/maths/vector3.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

// What the physics scene, the world and scripts see of a fluid manager.
class PhysxFluidManagerInterface : public kvl::ScriptReference<PhysxFluidManagerInterface> {
public:
    static constexpr uint32_t TYPE_ID = 0xFA7B2FBF;
    static constexpr const char* TYPE_NAME = "PhysxFluidManagerInterface";
    using kvl::ScriptReference<PhysxFluidManagerInterface>::push;
    // Registers the full and the nil manager's classes too: a script holding
    // either passes the other's type test.
    PhysxFluidManagerInterface();
    PhysxFluidManagerInterface(const PhysxFluidManagerInterface&) = delete;
    PhysxFluidManagerInterface& operator=(const PhysxFluidManagerInterface&) = delete;

    // Queued: they take effect at the next update.
    virtual void release_fluids() = 0;
    virtual void unload_all() = 0;
    // After each fetched step, on the main thread.
    virtual void update() = 0;
    // The billboards of the last update flipped to the render side.
    virtual void render(kvl::RenderDevice& device) = 0;
    virtual bool has_emitter(kvl::idstring emitter) const = 0;
    // Position in centimetres.
    virtual void spawn_emitter(kvl::idstring emitter, const kvl::Vector3& position, const kvl::GQuat& rotation) = 0;
    // Every "fluid" child (by its "name") of the source joins the definitions
    // loads read before the database's.
    virtual void add_descriptions(const kvl::Node& source) = 0;
    // A definition of that name is loaded.
    virtual bool is_loaded(kvl::idstring fluid) const = 0;
    // Queues a load unless the fluid is loaded and force is false.
    virtual void load(kvl::idstring fluid, bool force) = 0;
};

// Fluids switched off: nothing happens.
class NilPhysxFluidManager : public kvl::ScriptReference<NilPhysxFluidManager, PhysxFluidManagerInterface> {
public:
    static constexpr uint32_t TYPE_ID = 0x00B268A4;
    static constexpr const char* TYPE_NAME = "NilPhysxFluidManager";
    // "spawn_emitter" and "load", doing nothing.
    static void register_script_methods(kvl::script::ClassBinding<NilPhysxFluidManager>& binding);

    void release_fluids() override {}
    void unload_all() override {}
    void update() override {}
    void render(kvl::RenderDevice&) override {}
    bool has_emitter(kvl::idstring) const override { return false; }
    void spawn_emitter(kvl::idstring, const kvl::Vector3&, const kvl::GQuat&) override {}
    void add_descriptions(const kvl::Node&) override {}
    bool is_loaded(kvl::idstring) const override { return false; }
    void load(kvl::idstring, bool) override {}
};

struct FluidParticleState {
    bool rested = false;
    kvl::Vector2 uv_offset;
    float angle = 0.0f;
    kvl::GQuat orientation;
    kvl::Vector2 size;
};

// One loaded definition.
struct FluidDesc {
    float min_angular_velocity = 0.0f;
    float max_angular_velocity = 0.0f;
    // Squared speeds, (m/s)^2.
    float min_velocity_magnitude = 0.0f;
    float max_velocity_magnitude = 1.0f;
    float rest_velocity = 0.01f; // m/s
    kvl::Vector2 frame_size{1.0f, 1.0f};
    std::vector<kvl::Vector2> frames;
    bool align_to_velocity = false;
    kvl::Vector2 min_size;
    kvl::Vector2 max_size;
    NxFluidDesc _nx_desc;
    std::map<kvl::idstring, NxFluidEmitterDesc> _nx_emitters;
    // Made from the "billboardvisualizer" element; it goes before the rest.
    std::unique_ptr<FluidVisualizer> _visualizer;
};

// Reads a "fluid" definition; a check failure names what is wrong. Without
// hardware the descriptor asks for none. The visualizer takes its group in
// the billboard groups, which must outlive the definition.
std::unique_ptr<FluidDesc> read_fluid_desc(const kvl::Node& node, bool hardware,
                                           effects_tng::BillboardGroups& billboards);

// One fluid of the physics scene and the buffers its fetches fill.
struct LiveFluid {
    NxFluid* fluid = nullptr;
    std::vector<NxVec3> positions;
    std::vector<NxVec3> velocities;
    std::vector<NxU32> ids;
    std::vector<NxU32> created_ids;
    std::vector<FluidParticleState> states;
    NxU32 count = 0;
    NxU32 created_count = 0;
    const FluidDesc* definition = nullptr;
    std::vector<NxFluidEmitter*> emitters;

    // The particles the buffers hold: never more than their capacity.
    NxU32 drawn_count() const { return count < states.size() ? count : static_cast<NxU32>(states.size()); }
};

struct FluidCommand {
    enum Kind : int32_t { LOAD = 0, RELEASE_FLUIDS = 1, UNLOAD_ALL = 2, SPAWN_EMITTER = 3 };
    int32_t kind = LOAD;
    kvl::idstring fluid;
    kvl::idstring emitter;
    kvl::Vector3 position; // centimetres
    kvl::GQuat rotation;
};

class PhysxFluidManager : public kvl::ScriptReference<PhysxFluidManager, PhysxFluidManagerInterface>,
                          public kvl::RenderStateObject {
public:
    static constexpr uint32_t TYPE_ID = 0x7FB4630C;
    static constexpr const char* TYPE_NAME = "PhysxFluidManager";
    // "spawn_emitter" and "load".
    static void register_script_methods(kvl::script::ClassBinding<PhysxFluidManager>& binding);

    // Where definitions come from: the database's "fluid" entries unless given.
    using Source = std::function<void(kvl::idstring name, kvl::Node& out)>;
    // The frame's step in seconds: the main timer's unless given.
    using StepSource = std::function<float()>;
    PhysxFluidManager(NxScene& scene, bool hardware, Source source = {}, StepSource step = {});
    ~PhysxFluidManager() override;
    PhysxFluidManager(const PhysxFluidManager&) = delete;
    PhysxFluidManager& operator=(const PhysxFluidManager&) = delete;

    void release_fluids() override;
    void unload_all() override;
    // Emitters at their maximum go, the particles' states advance, the
    // visualizers write the billboards, then the queued commands run in
    // order: a failing one is logged on "ERR" and dropped, and the rest still
    // run. The billboards flip now, or at the freeze when rendering is threaded.
    void update() override;
    void render(kvl::RenderDevice& device) override;
    void add_descriptions(const kvl::Node& source) override;
    // The freeze flips the billboards written by the last update.
    void freeze(uint32_t flags) override;
    bool has_emitter(kvl::idstring emitter) const override { return _emitter_lookup.count(emitter) != 0; }
    void spawn_emitter(kvl::idstring emitter, const kvl::Vector3& position, const kvl::GQuat& rotation) override;
    bool is_loaded(kvl::idstring fluid) const override { return _fluid_descs.count(fluid) != 0; }
    void load(kvl::idstring fluid, bool force) override;

    const FluidDesc* definition(kvl::idstring fluid) const;
    const LiveFluid* live_fluid(kvl::idstring fluid) const;
    size_t pending_commands() const { return _commands.size(); }
    effects_tng::BillboardGroups& billboards() { return _billboards; }

private:
    void run(const FluidCommand& command);
    void load_now(kvl::idstring fluid);
    void spawn_now(const FluidCommand& command);
    LiveFluid& make_live(kvl::idstring fluid, const FluidDesc& desc);
    void destroy_live(LiveFluid& live);
    void destroy_all_live();
    void advance(LiveFluid& live, float dt);

    NxScene& _scene;
    bool _hardware;
    Source _source;
    StepSource _step;
    // Before the definitions: their visualizers hold groups in it.
    effects_tng::BillboardGroups _billboards;
    std::map<kvl::idstring, kvl::Node> _descriptions;
    std::map<kvl::idstring, std::unique_ptr<FluidDesc>> _fluid_descs;
    std::map<kvl::idstring, kvl::idstring> _emitter_lookup;
    std::vector<FluidCommand> _commands;
    std::map<kvl::idstring, std::unique_ptr<LiveFluid>> _fluids;
    // The range indices of the frame's fluids, kept to reuse their room.
    std::vector<int32_t> _ranges;
};
