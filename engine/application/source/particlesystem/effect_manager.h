#pragma once
// The effect manager: the particle system's one owner inside a World. It
// keeps the loaded effect definitions by name, the two effect sets (the
// threaded one, which the effects thread "kvlEffects" runs between frames,
// and the synchronous one, which the world update runs), the time source and
// the wind the simulation reads.
//
// A frame: the world update runs the synchronous set (and, with no effects
// thread, the threaded set's work); after "render" freeze waits for the
// effects thread and publishes the frame delta and the wind; once the frame
// went to the render thread, begin_effects_work hands the threaded set to the
// effects thread until the next freeze. No lock: the threaded set belongs to
// one thread at a time, handed over through an idle flag and an event.
#include "particlesystem/cull_cameras.h"
#include "particlesystem/effect.h"
#include "particlesystem/effect_set.h"
#include "particlesystem/operator_creators.h"
#include "particlesystem/request.h"

#include "physics/wind_parameters.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/render/render_state_object.h"
#include "korvelx/script/binding/script_ref.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/vector3.h"
#include "korvelx/utility/threads/threadmanager.h"
#include "korvelx/utility/threads/weak_pointer.h"
#include "korvelx/utility/timers/timer.h"
#include "platform/threads/event.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace kvl {
class Camera;
class Node;
class RenderDevice;
class Object3D;
} // namespace kvl

class World;
class PhysicsScene;
class PhysxFluidManagerInterface;

namespace effects_tng {

class EffectManager : public kvl::ScriptReference<EffectManager>, public kvl::RenderStateObject {
public:
    static constexpr uint32_t TYPE_ID = 1395291152;
    static constexpr const char* TYPE_NAME = "EffectManager";

    struct Options {
        // Unset: the context's "multithreaded", more than two cores and a
        // thread manager to make the thread.
        std::optional<bool> threaded;
        OperatorCreators creators = default_operator_creators();
    };

    EffectManager();
    explicit EffectManager(const Options& options);
    // Ends the effects thread before anything else goes.
    ~EffectManager() override;
    EffectManager(const EffectManager&) = delete;
    EffectManager& operator=(const EffectManager&) = delete;

    // --- The frame
    // World update: the synchronous set, and without an effects thread the
    // threaded set's work once per frame.
    void update();
    // The render-state sync point: waits for the effects thread, publishes
    // the delta and the wind, pre-updates the threaded set.
    void freeze(uint32_t flags) override;
    // After the hand-over to the render thread: the effects thread runs the
    // threaded set until the next freeze.
    void begin_effects_work();
    // Spins until the effects thread is idle. An error the effects thread
    // raised since the last wait is raised here, once.
    void wait_for_effects_thread();

    // The render side, once per drawn world view (also while rendering is
    // off): records the camera being drawn for the next frame's culling,
    // then draws every set's billboards and models when rendering is on.
    void render(kvl::RenderDevice& device, const std::vector<kvl::OcclusionVolume>* occluders);
    // A script's camera: counts for culling in the frame after the next freeze.
    void add_camera(const kvl::Camera& camera);
    // The list the simulation reads.
    const CullCameraList& cull_cameras() const { return _cameras[_current_cameras]; }
    // The list the render side fills.
    CullCameraList& recording_cameras() { return _cameras[_current_cameras ^ 1]; }

    // --- Render back ends over every set, in set order
    std::vector<BillboardGroup*> ref_billboards(const kvl::BillboardConfig& config);
    void unref_billboards(const kvl::BillboardConfig& config);
    std::vector<ModelGroup*> ref_models(kvl::idstring model, kvl::idstring object, kvl::idstring material_config);
    void unref_models(kvl::idstring model, kvl::idstring object, kvl::idstring material_config);

    // --- Definitions
    // Reads the database entry of type "effect" unless the name is loaded
    // and force is false.
    void load_effect(kvl::idstring name, bool force);
    // A forced reload first drops the old definition's atoms and queued
    // spawns. The definition is filed before it is read: a failed load stays
    // filed as far as it was read.
    void load_effect_node(const kvl::Node& node, kvl::idstring name, bool force);
    bool has_effect(kvl::idstring name) const { return _effects.count(name) != 0; }
    // The loaded definition, or null.
    const Effect* effect(kvl::idstring name) const;
    // Clears both sets, then destroys every definition not kept.
    void unload_effects(const std::set<kvl::idstring>& keep);
    void clear();
    // After the world's lights were cleared: the pools' lights rejoin them.
    void reset_lights();
    // The world whose light sets hold the sets' light pools.
    void attach_world(World& world);
    // Where the sets' world slices take their triangles from, and whose
    // fluid manager spawns the fluid emitters of effect names; null: none.
    void set_physics_scene(const PhysicsScene* scene);

    // --- Instances
    // The new instance's id, or -1 while spawns are disabled. A NaN quality
    // takes the global quality; any other is held to [0, 1]. A name that a
    // loaded fluid's emitter has spawns that emitter at the spawn's world
    // place too; a name that is no loaded effect gives -1 then.
    int32_t spawn(kvl::idstring name, const kvl::Vector3& position, const kvl::GQuat& rotation,
                  const kvl::Vector3& velocity, kvl::Object3D* parent, float quality, bool force_synch);
    bool alive(int32_t id) const;
    // To the set of the id; set-wide kinds to both sets.
    void post(const Request& request);
    // Main thread: a call of the script function under the registry
    // reference with the event, for the next delivery. The call keeps a
    // reference of its own, so the listener may go before it runs.
    void queue_script_call(int32_t reference, const ParticleEvent& event);
    // Main thread: the queued calls in order. Each call leaves the queue
    // before it runs: an error in one is raised once, and the calls after it
    // wait for the next delivery.
    void deliver_script_calls();
    size_t queued_script_calls() const { return _script_calls.size(); }
    // The initial value of a simulator variable of a loaded effect.
    const void* initial_simulator_var(kvl::idstring effect_name, kvl::idstring atom, kvl::idstring simulator,
                                      kvl::idstring variable, int32_t type) const;

    // --- Time, switches and settings
    // Held weakly: a timer that dies leaves no time source, and no time
    // source gives frames of delta 0.
    void set_timer(kvl::Timer* timer) { _timer.set(timer); }
    kvl::Timer* timer() const { return _timer.get(); }
    float frame_delta() const { return _frame_delta->value.load(std::memory_order_acquire); }
    const WindParameters& wind() const { return _wind; }
    // min(max(0.2 x, 100), 5000) centimetres.
    float fade_out_length(float x) const;
    void set_update_enabled(bool on) { _update_enabled->value.store(on, std::memory_order_seq_cst); }
    void set_rendering_enabled(bool on) { _rendering_enabled->value.store(on, std::memory_order_seq_cst); }
    void set_spawns_enabled(bool on) { _spawns_enabled->value.store(on, std::memory_order_seq_cst); }
    bool update_enabled() const { return _update_enabled->value.load(std::memory_order_seq_cst) != 0; }
    bool rendering_enabled() const { return _rendering_enabled->value.load(std::memory_order_seq_cst) != 0; }
    bool spawns_enabled() const { return _spawns_enabled->value.load(std::memory_order_seq_cst) != 0; }

    bool threaded() const { return _threaded; }
    kvl::ThreadId thread_id() const { return _thread; }
    // The registries that later loads build their stacks from.
    const OperatorCreators& operator_creators() const { return _creators; }
    // The channel accesses of a stack element of each kind, once the render
    // thread and the effects thread are done with their work.
    Accessor::Pattern initializer_access_pattern(const kvl::Node& element);
    Accessor::Pattern simulator_access_pattern(const kvl::Node& element);
    Accessor::Pattern visualizer_access_pattern(const kvl::Node& element);
    void set_operator_creators(const OperatorCreators& creators) { _creators = creators; }
    EffectSet& set(int index) { return *_set_list[static_cast<size_t>(index)]; }
    // The freezer's counters of who waited: how often the main thread found
    // the effects thread busy at a wait.
    uint64_t busy_waits() const { return _busy_waits; }

    static void register_script_methods(kvl::script::ClassBinding<EffectManager>& binding);

private:
    struct ScriptCall {
        kvl::ScriptRef function;
        ParticleEvent event;
    };
    void wait_for_idle_work();

    // A cell on a cache line of its own, so the effects thread's polling
    // shares no line with other data.
    struct alignas(64) FlagCell {
        std::atomic<uint8_t> value{0};
    };
    struct alignas(64) DeltaCell {
        std::atomic<float> value{0.0f};
    };

    static uint32_t effects_thread_main(void* self);
    void thread_loop();
    // Requests, then update, of every threaded set; the first error is
    // raised after every set ran.
    void run_threaded_sets();
    void run_set(EffectSet& set);
    // Without an effects thread: the threaded set's work, once per frame.
    void run_threaded_work_here();
    void drain_render_thread();
    float global_quality() const;

    kvl::WeakPointer<kvl::Timer> _timer;
    std::unique_ptr<DeltaCell> _frame_delta;
    std::map<kvl::idstring, std::unique_ptr<Effect>> _effects;
    WindParameters _wind;
    bool _threaded = false;
    kvl::ThreadId _thread = kvl::INVALID_THREAD_ID;
    std::unique_ptr<FlagCell> _stop;
    std::unique_ptr<FlagCell> _idle;
    std::unique_ptr<platform::Event> _work_event;
    platform::Event _done_event{true, false};
    std::unique_ptr<FlagCell> _update_enabled;
    std::unique_ptr<FlagCell> _rendering_enabled;
    std::unique_ptr<FlagCell> _spawns_enabled;
    std::unique_ptr<EffectSet> _sets[2];
    std::vector<EffectSet*> _set_list;
    float _fade_out_factor = 0.2f;
    float _fade_out_min = 100.0f;
    float _fade_out_max = 5000.0f;
    bool _threaded_work_done = false;
    OperatorCreators _creators;
    // Written by the effects thread before it goes idle, taken by the main
    // thread after it saw the thread idle.
    std::exception_ptr _thread_error;
    uint64_t _busy_waits = 0;
    // The world's physics scene's, or null.
    PhysxFluidManagerInterface* _fluid_manager = nullptr;
    CullCameraList _cameras[2];
    int _current_cameras = 0;
    CullCameraList _pending_cameras;
    std::deque<ScriptCall> _script_calls;
};

} // namespace effects_tng
