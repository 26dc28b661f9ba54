#pragma once
// Effect sets: where effect instances live. An instance is a group of atoms
// (running atom molds) under one 32-bit id: the set's index in bits 23 and
// up, a per-set counter below. The manager keeps two sets: one the effects
// thread runs between frames, one the main thread runs inside the world
// update. A set takes no lock: the main thread hands it over whole.
#include "particlesystem/billboard_groups.h"
#include "particlesystem/event_listeners.h"
#include "particlesystem/light_pool.h"
#include "particlesystem/model_groups.h"
#include "particlesystem/visualizers.h"
#include "particlesystem/world_slicer.h"
#include "particlesystem/initializers.h"
#include "particlesystem/particles.h"
#include "particlesystem/request.h"
#include "particlesystem/simulator_states.h"
#include "particlesystem/simulators.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/media/sound.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/maths/vector3.h"
#include "korvelx/utility/threads/weak_pointer.h"
#include "korvelx/utility/threads/workmanager.h"

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

namespace effects_tng {

class AtomMold;
class Effect;
class EffectManager;

// One bit of set index: two sets.
constexpr int ID_BITS = 1;
constexpr int32_t ID_COUNTER_MASK = 0x7FFFFF;
constexpr uint32_t ID_SET_MASK = 0xFF800000u;

// A raised event with the atom's id and who listens to its name.
// The instances belong to the atom; its erasure defers their end until the
// set's triggered events were dispatched.
struct TriggeredEvent {
    ParticleEvent event;
    std::vector<int32_t> script_references;
    std::vector<InternalListenerInstance*> instances;
};

using ListenerInstances = std::map<kvl::idstring, std::vector<std::unique_ptr<InternalListenerInstance>>>;

struct Atom {
    bool initialized = false;
    bool just_initialized = false;
    int32_t id = -1;
    // Seconds updated, frozen updates not counted.
    float age = 0.0f;
    // Of local time (age − start time); negative: endless.
    float lifetime = 0.0f;
    float start_time = 0.0f;
    // Its own random stream, seeded from the shared one at the spawn, which
    // runs in request order: its draws on a worker follow it alone.
    uint32_t random_state = 0;
    bool dead = false;
    const AtomMold* mold = nullptr;
    SpawnFrame transform;
    std::unique_ptr<Particles> particles;
    SimulatorStates simulator_states;
    // Script registry references by event name.
    std::map<kvl::idstring, std::vector<int32_t>> script_listeners;
    // One per internal listener of the mold, by event name in mold order.
    ListenerInstances listener_instances;
    ParticleBounds bounds;
    bool culled = false;
    float culled_time = 0.0f;
    bool frozen = false;
    bool hidden = false;
    // Raised by its simulation for someone listening; collected by the atom
    // pass of the same update.
    std::vector<TriggeredEvent> triggered_events;
    // Held from the set's slicer while the atom lives; released at erase.
    WorldSlice* slice = nullptr;
    // The mold's cue, started on the main thread after the atom's first
    // step; it ends there too.
    std::unique_ptr<kvl::Sound> sound;
};

// One visible atom's reserved ranges in the set's back ends; lives during
// one update.
struct RenderItem {
    Atom* atom = nullptr;
    std::vector<int32_t> billboard_ranges;
    std::vector<int32_t> light_ranges;
    std::vector<int32_t> model_ranges;
};

// Work functions of the set update, one slice of atoms or render items each.
void simulate_atoms(const kvl::workmanager::WorkRange* slice, void* atoms, void* set);
void prepare_render_items(const kvl::workmanager::WorkRange* slice, void* items, void* set);

// The world place of an instance that follows a parent object.
struct ParentLink {
    kvl::WeakPointer<kvl::Object3D> parent;
    int32_t id = -1;
    kvl::Vector3 local_position;
    kvl::Matrix4 local_rotation = kvl::Matrix4::identity();
};

// The spawn block of a place under a parent as it stands now: the local
// position turned by the parent's rotation (its scale dropped) and moved to
// its translation; the local rotation rows carried by the parent's matrix
// (scale kept).
void place_under_parent(const kvl::Object3D& parent, const kvl::Vector3& local_position,
                        const kvl::Matrix4& local_rotation, SpawnFrame& block);

class AtomTable {
public:
    AtomTable() = default;
    AtomTable(const AtomTable&) = delete;
    AtomTable& operator=(const AtomTable&) = delete;

    void add(std::unique_ptr<Atom> atom);
    // Spawn order.
    const std::vector<std::unique_ptr<Atom>>& atoms() const { return _atoms; }
    size_t size() const { return _atoms.size(); }
    // The instance's atoms in spawn order, or null.
    const std::vector<Atom*>* find(int32_t id) const;
    // The atom of the instance whose mold carries the name, or null.
    Atom* find_atom(int32_t id, kvl::idstring atom_name) const;
    // Erases the atom at the position; returns the position of the next one.
    size_t erase(size_t position);
    void erase_effect(const Effect& definition);
    void erase_all();
    // Main thread only: releases what erased atoms left for it.
    void release_deferred();
    void defer_reference(int32_t reference) { _deferred_references.push_back(reference); }
    size_t deferred_count() const { return _deferred_references.size() + _deferred_instances.size(); }
    // Atoms waiting for their world slice; an erased atom leaves the list.
    void add_grab_start(Atom* atom) { _grab_starts.push_back(atom); }
    std::vector<Atom*>& grab_starts() { return _grab_starts; }
    // Atoms whose cue waits to start; an erased atom leaves the list.
    void add_sound_start(Atom* atom) { _sound_starts.push_back(atom); }
    std::vector<Atom*>& sound_starts() { return _sound_starts; }

private:
    std::vector<std::unique_ptr<Atom>> _atoms;
    std::vector<Atom*> _grab_starts;
    std::vector<Atom*> _sound_starts;
    std::unordered_map<int32_t, std::vector<Atom*>> _id_to_atoms;
    std::vector<int32_t> _deferred_references;
    // Erased atoms' listener instances: they end on the main thread.
    std::vector<ListenerInstances> _deferred_instances;
    // Erased atoms' sounds: the sound world is the main thread's.
    std::vector<std::unique_ptr<kvl::Sound>> _deferred_sounds;
};

class EffectSet {
public:
    EffectSet(EffectManager& manager, bool threaded, int32_t set_index);
    EffectSet(const EffectSet&) = delete;
    EffectSet& operator=(const EffectSet&) = delete;

    bool threaded() const { return _threaded; }
    int32_t set_index() const { return _set_index; }
    int32_t prefix() const { return _prefix; }

    // Main thread: the next id; the counter wraps after 8388607.
    int32_t take_id();
    // Main thread: a copy of the request to the incoming queue.
    void post(const Request& request) { _incoming.push_back(request); }
    void add_parent_link(ParentLink link) { _new_parent_links.push_back(std::move(link)); }

    // Main thread: swap the alive tables, follow parents, hand requests over.
    void pre_update();
    // Main thread: hands the events the last update collected to their
    // listeners.
    void dispatch_events();
    // Main thread: releases the garbage erased atoms left behind; every
    // triggered event must have been dispatched.
    void flush_main_thread_work();
    // The set's thread: runs and drops every handed-over request, in order.
    // A request that fails is dropped too; the rest still run, and the first
    // failure is returned for the caller to pass on.
    std::exception_ptr run_requests();
    void run_request(const Request& request);
    // The set's thread: simulates the atoms on the work manager, erases the
    // dead, collects events and alive ids, and prepares the visible atoms'
    // render data in the back ends.
    void update();
    // One atom's step of the update (a worker thread runs it).
    void simulate_atom(Atom& atom, float dt) const;
    void prepare_render_item(RenderItem& item);
    EffectManager& manager() const { return _manager; }
    size_t triggered_event_count() const { return _triggered_events.size(); }
    // Main thread, set idle: nothing left.
    void clear();
    // Main thread, set idle: the atoms of the definition go, and the queued
    // spawns of it.
    void drop_effect(const Effect& definition);

    // The instance's atoms for the definition and every definition it uses;
    // a definition already on the way down is skipped, so a cyclic chain
    // spawns each definition once.
    void spawn_effect(int32_t id, const Effect& definition, const SpawnFrame& block, float quality);

    // Whether the current alive table holds the id.
    bool alive(int32_t id) const;

    BillboardGroups& billboard_groups() { return _billboards; }
    LightPool& light_pool() { return _light_pool; }
    ModelGroups& model_groups() { return _models; }
    WorldSlicer& world_slicer() { return _slicer; }
    AtomTable& atom_table() { return _atoms; }
    const AtomTable& atom_table() const { return _atoms; }
    size_t incoming_count() const { return _incoming.size(); }
    size_t freeze_scope_count() const { return _freeze_scopes.size(); }
    size_t parent_link_count() const { return _parent_links.size() + _new_parent_links.size(); }

private:
    void spawn_tree(int32_t id, const Effect& definition, const SpawnFrame& block, float quality,
                    std::vector<const Effect*>& path);
    void set_variable(Atom& atom, const SimulatorStateDef& def, const Request& request);
    void move_atom(Atom& atom, const Vec4& position);
    // The box the atom's mold grabs around it, turned with the atom unless
    // the mold places it in world axes.
    void give_world_slices();
    // Main thread: each new atom's cue from the sound world, placed at the
    // atom and started.
    void start_atom_sounds();

    EffectManager& _manager;
    bool _threaded;
    int32_t _prefix;
    int32_t _counter = 0;
    int32_t _set_index;
    // Before the atoms, which hold its slices until they go.
    WorldSlicer _slicer;
    AtomTable _atoms;
    // Sorted ids; the current one answers alive, the update fills the other.
    std::vector<int32_t> _alive[2];
    int _current_alive = 0;
    std::vector<ParentLink> _parent_links;
    std::vector<ParentLink> _new_parent_links;
    std::vector<std::set<int32_t>> _freeze_scopes;
    std::vector<Request> _incoming;
    std::vector<Request> _processing;
    std::vector<TriggeredEvent> _triggered_events;
    // Render back ends; before the atoms so that visualizers, which the
    // definitions own, may still unref them while the set goes.
    BillboardGroups _billboards;
    ModelGroups _models;
    LightPool _light_pool;
};

} // namespace effects_tng
