#include "particlesystem/effect_set.h"

#include "particlesystem/effect.h"
#include "particlesystem/effect_manager.h"
#include "particlesystem/random_unit.h"
#include "particlesystem/cull_cameras.h"
#include "particlesystem/effect_sounds.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/utility/error.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace effects_tng {

void place_under_parent(const kvl::Object3D& parent, const kvl::Vector3& local_position,
                        const kvl::Matrix4& local_rotation, SpawnFrame& block) {
    const kvl::Matrix4& world = parent.world_transform();
    const kvl::Vector3 position = world.translation() + kvl::GQuat::from_matrix(world).rotate(local_position);
    block.origin[0] = position.x;
    block.origin[1] = position.y;
    block.origin[2] = position.z;
    block.origin[3] = 0.0f;
    for (int i = 0; i < 3; ++i) {
        for (int c = 0; c < 3; ++c)
            block.rotation.m[i][c] = local_rotation.m[i][0] * world.m[0][c] + local_rotation.m[i][1] * world.m[1][c] +
                                     local_rotation.m[i][2] * world.m[2][c];
        block.rotation.m[i][3] = 0.0f;
    }
}

// ---------------------------------------------------------------- AtomTable

void AtomTable::add(std::unique_ptr<Atom> atom) {
    _id_to_atoms[atom->id].push_back(atom.get());
    _atoms.push_back(std::move(atom));
}

const std::vector<Atom*>* AtomTable::find(int32_t id) const {
    const auto it = _id_to_atoms.find(id);
    return it == _id_to_atoms.end() ? nullptr : &it->second;
}

Atom* AtomTable::find_atom(int32_t id, kvl::idstring atom_name) const {
    if (const std::vector<Atom*>* atoms = find(id))
        for (Atom* atom : *atoms)
            if (atom->mold->name() == atom_name)
                return atom;
    return nullptr;
}

size_t AtomTable::erase(size_t position) {
    Atom* atom = _atoms[position].get();
    const auto id_it = _id_to_atoms.find(atom->id);
    KVL_CHECK_MSG(id_it != _id_to_atoms.end(), "Failure looking up atom that should have been added previously");
    const auto a_it = std::find(id_it->second.begin(), id_it->second.end(), atom);
    KVL_CHECK_MSG(a_it != id_it->second.end(), "Failure looking up atom that should have been added previously");
    id_it->second.erase(a_it);
    if (id_it->second.empty())
        _id_to_atoms.erase(id_it);
    _grab_starts.erase(std::remove(_grab_starts.begin(), _grab_starts.end(), atom), _grab_starts.end());
    _sound_starts.erase(std::remove(_sound_starts.begin(), _sound_starts.end(), atom), _sound_starts.end());
    if (atom->sound)
        _deferred_sounds.push_back(std::move(atom->sound));
    if (atom->slice)
        atom->slice->release();
    atom->slice = nullptr;
    // Script references are the main thread's to release.
    for (auto& [event, references] : atom->script_listeners)
        _deferred_references.insert(_deferred_references.end(), references.begin(), references.end());
    if (!atom->listener_instances.empty())
        _deferred_instances.push_back(std::move(atom->listener_instances));
    _atoms.erase(_atoms.begin() + static_cast<std::ptrdiff_t>(position));
    return position;
}

void AtomTable::erase_effect(const Effect& definition) {
    for (size_t i = 0; i < _atoms.size();)
        i = definition.owns(_atoms[i]->mold) ? erase(i) : i + 1;
}

void AtomTable::erase_all() {
    while (!_atoms.empty())
        erase(_atoms.size() - 1);
}

void AtomTable::release_deferred() {
    // The instances first: a once-drag instance posts its fade-kills as it
    // ends.
    std::vector<ListenerInstances> instances;
    instances.swap(_deferred_instances);
    instances.clear();
    _deferred_sounds.clear();
    if (kvl::LuaInterpreter* interpreter = kvl::LuaInterpreter::current())
        for (int32_t reference : _deferred_references)
            interpreter->release_reference(reference);
    _deferred_references.clear();
}

// ---------------------------------------------------------------- EffectSet

EffectSet::EffectSet(EffectManager& manager, bool threaded, int32_t set_index)
    : _manager(manager), _threaded(threaded), _prefix(set_index << 23), _set_index(set_index),
      _light_pool(LightPool::configured_size()) {
    KVL_CHECK_MSG(set_index < pow(2.0, ID_BITS),
                  "Cannot have more effect sets than " + std::to_string(1 << ID_BITS));
}

int32_t EffectSet::take_id() {
    const int32_t id = _prefix | _counter;
    _counter = (_counter + 1) & ID_COUNTER_MASK;
    return id;
}

void EffectSet::pre_update() {
    _current_alive ^= 1;
    _alive[_current_alive ^ 1].clear();
    _slicer.update(_manager.frame_delta());
    dispatch_events();
    start_atom_sounds();
    give_world_slices();

    // A spawn still queued starts where its parent is now.
    for (const ParentLink& link : _new_parent_links) {
        const kvl::Object3D* parent = link.parent.get();
        if (!parent)
            continue;
        for (Request& request : _incoming)
            if (request.kind == Request::SPAWN && request.id == link.id)
                place_under_parent(*parent, link.local_position, link.local_rotation, request.spawn);
    }
    size_t kept = 0;
    for (size_t i = 0; i < _parent_links.size(); ++i) {
        ParentLink& link = _parent_links[i];
        const kvl::Object3D* parent = link.parent.get();
        if (!parent || !alive(link.id))
            continue;
        Request move;
        move.kind = Request::MOVE_ROTATE;
        move.id = link.id;
        place_under_parent(*parent, link.local_position, link.local_rotation, move.spawn);
        move.position = {move.spawn.origin[0], move.spawn.origin[1], move.spawn.origin[2], 0.0f};
        move.rotation = move.spawn.rotation;
        _incoming.push_back(move);
        if (kept != i)
            _parent_links[kept] = std::move(link);
        ++kept;
    }
    _parent_links.resize(kept);
    for (ParentLink& link : _new_parent_links)
        _parent_links.push_back(std::move(link));
    _new_parent_links.clear();

    _processing.insert(_processing.end(), _incoming.begin(), _incoming.end());
    _incoming.clear();
}

void EffectSet::give_world_slices() {
    for (Atom* atom : _atoms.grab_starts()) {
        const AtomMold& mold = *atom->mold;
        const Vec4& offset = mold.grab_position();
        const float* origin = atom->transform.origin;
        Vec4 centre{origin[0] + offset.x, origin[1] + offset.y, origin[2] + offset.z, origin[3] + offset.w};
        if (!mold.grab_relative_to_world()) {
            const kvl::Vector3 turned =
                atom->transform.rotation.transform_vector(kvl::Vector3(offset.x, offset.y, offset.z));
            centre = {origin[0] + turned.x, origin[1] + turned.y, origin[2] + turned.z, origin[3] + offset.w};
        }
        const float r = mold.grab_radius();
        const Vec4 lo{centre.x - r, centre.y - r, centre.z - r, centre.w - r};
        const Vec4 hi{centre.x + r, centre.y + r, centre.z + r, centre.w + r};
        WorldSlice* slice = _slicer.get(lo, hi, mold.grab_backfacing());
        if (atom->slice)
            atom->slice->release();
        atom->slice = slice;
    }
    _atoms.grab_starts().clear();
}

void EffectSet::start_atom_sounds() {
    for (Atom* atom : _atoms.sound_starts()) {
        const AtomMold& mold = *atom->mold;
        atom->sound = make_effect_sound(mold.soundbank(), mold.cue());
        if (!atom->sound)
            continue;
        const SpawnFrame& frame = atom->transform;
        start_effect_sound(*atom->sound, placed_transform(frame.rotation, frame.origin),
                           {frame.velocity[0], frame.velocity[1], frame.velocity[2]}, mold.ambient());
    }
    _atoms.sound_starts().clear();
}

void EffectSet::dispatch_events() {
    // The list is taken first: a listener's spawn may reach this set.
    std::vector<TriggeredEvent> events;
    events.swap(_triggered_events);
    for (const TriggeredEvent& triggered : events) {
        for (InternalListenerInstance* instance : triggered.instances)
            instance->on_event(triggered.event);
        for (int32_t reference : triggered.script_references)
            _manager.queue_script_call(reference, triggered.event);
    }
}

void EffectSet::flush_main_thread_work() {
    if (_triggered_events.size() != 0)
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "_triggered_events.size() == 0",
                                 "There must be no triggered events left here since any internal event listeners "
                                 "are about to be destroyed");
    _atoms.release_deferred();
}

std::exception_ptr EffectSet::run_requests() {
    std::exception_ptr first;
    for (const Request& request : _processing) {
        try {
            run_request(request);
        } catch (...) {
            // Dropped with the rest of the queue: a failing request would
            // otherwise fail again every frame.
            if (!first)
                first = std::current_exception();
        }
    }
    _processing.clear();
    return first;
}

void EffectSet::move_atom(Atom& atom, const Vec4& position) {
    if (atom.bounds.valid()) {
        atom.bounds.grow({position.x + 100.0f, position.y + 100.0f, position.z + 100.0f, atom.bounds.max.w});
        atom.bounds.grow({position.x - 100.0f, position.y - 100.0f, position.z - 100.0f, atom.bounds.min.w});
    }
    atom.transform.origin[0] = position.x;
    atom.transform.origin[1] = position.y;
    atom.transform.origin[2] = position.z;
}

namespace {

void set_rotation_rows(Atom& atom, const kvl::Matrix4& rotation) {
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 4; ++c)
            atom.transform.rotation.m[i][c] = rotation.m[i][c];
}

const SimulatorStateDef* find_state(const Atom& atom, kvl::idstring simulator_name) {
    if (const std::vector<SimulatorStateDef>* defs = atom.simulator_states.defs())
        for (const SimulatorStateDef& def : *defs)
            if (def.simulator_name == simulator_name)
                return &def;
    return nullptr;
}

} // namespace

void EffectSet::set_variable(Atom& atom, const SimulatorStateDef& def, const Request& request) {
    SimulatorStateRef state(atom.simulator_states.data(), def);
    switch (request.value_type) {
    case VALUE_INT:
        state.set_int(request.variable_name, request.int_value);
        break;
    case VALUE_FLOAT:
        state.set_float(request.variable_name, request.float_value);
        break;
    case VALUE_VECTOR2:
        state.set_vector2(request.variable_name, request.vector2_value);
        break;
    case VALUE_VEC4:
        state.set_vec4(request.variable_name, request.vec4_value);
        break;
    default:
        KVL_CHECK_MSG(false, "Unhandled enum");
    }
}

void EffectSet::run_request(const Request& request) {
    static const kvl::idstring particle_lifetime("particle_lifetime");
    const std::vector<Atom*>* found = nullptr;
    switch (request.kind) {
    case Request::SPAWN:
        spawn_effect(request.id, *request.definition, request.spawn, request.quality);
        return;
    case Request::MOVE:
    case Request::ROTATE:
    case Request::MOVE_ROTATE:
        if ((found = _atoms.find(request.id)))
            for (Atom* atom : *found) {
                if (request.kind != Request::ROTATE)
                    move_atom(*atom, request.position);
                if (request.kind != Request::MOVE)
                    set_rotation_rows(*atom, request.rotation);
            }
        return;
    case Request::KILL:
        for (size_t i = 0; i < _atoms.size();)
            i = _atoms.atoms()[i]->id == request.id ? _atoms.erase(i) : i + 1;
        return;
    case Request::FADE_KILL:
        if ((found = _atoms.find(request.id)))
            for (Atom* atom : *found) {
                float longest = 0.0f;
                if (const std::vector<SimulatorStateDef>* defs = atom->simulator_states.defs())
                    for (const SimulatorStateDef& def : *defs) {
                        if (!def._lookup.has(particle_lifetime) ||
                            def._lookup.at(particle_lifetime).second != VALUE_FLOAT)
                            continue;
                        SimulatorStateRef state(atom->simulator_states.data(), def);
                        float* value = static_cast<float*>(state.variable_address(particle_lifetime, VALUE_FLOAT));
                        longest = std::max(longest, *value);
                        *value = -1.0f;
                    }
                atom->lifetime = atom->age + longest;
            }
        return;
    case Request::SET_FROZEN:
    case Request::SET_HIDDEN:
        if ((found = _atoms.find(request.id)))
            for (Atom* atom : *found)
                (request.kind == Request::SET_FROZEN ? atom->frozen : atom->hidden) = request.flag != 0;
        return;
    case Request::SET_ALL_FROZEN:
    case Request::SET_ALL_HIDDEN:
        for (const auto& atom : _atoms.atoms())
            (request.kind == Request::SET_ALL_FROZEN ? atom->frozen : atom->hidden) = request.flag != 0;
        return;
    case Request::PUSH_FREEZE_SCOPE: {
        // The scope that cannot be kept is not left open either: the pops
        // that follow still match the pushes that took.
        if (_freeze_scopes.size() + 1 >= 20)
            kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "_freeze_scopes.size() < 20", "Too many freeze scopes");
        _freeze_scopes.emplace_back();
        std::set<int32_t>& scope = _freeze_scopes.back();
        for (const auto& atom : _atoms.atoms())
            if (!atom->frozen) {
                atom->frozen = true;
                scope.insert(atom->id);
            }
        return;
    }
    case Request::POP_FREEZE_SCOPE:
        KVL_CHECK_MSG(_freeze_scopes.size() != 0, "No freeze scopes to pop");
        for (int32_t id : _freeze_scopes.back())
            if ((found = _atoms.find(id)))
                for (Atom* atom : *found)
                    atom->frozen = false;
        _freeze_scopes.pop_back();
        return;
    case Request::SET_SIMULATOR_VAR: {
        Atom* atom = _atoms.find_atom(request.id, request.atom_name);
        if (!atom)
            return;
        const SimulatorStateDef* sit = find_state(*atom, request.simulator_name);
        if (!sit)
            kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "sit != atom->simulator_states.end()",
                                     "Simulator " + request.simulator_name.to_string() + " not found in atom " +
                                         request.atom_name.to_string());
        set_variable(*atom, *sit, request);
        return;
    }
    case Request::SET_SIMULATOR_VAR_ALL:
        if ((found = _atoms.find(request.id)))
            for (Atom* atom : *found)
                if (const SimulatorStateDef* def = find_state(*atom, request.simulator_name))
                    set_variable(*atom, *def, request);
        return;
    case Request::REGISTER_LISTENER:
        if (Atom* atom = _atoms.find_atom(request.id, request.atom_name))
            atom->script_listeners[request.event_name].push_back(request.script_reference);
        else
            _atoms.defer_reference(request.script_reference);
        return;
    case Request::SET_REMAINING_LIFETIME:
        if ((found = _atoms.find(request.id)))
            for (Atom* atom : *found)
                atom->lifetime = atom->age + request.seconds;
        return;
    }
    KVL_CHECK_MSG(false, "Unhandled item type");
}

namespace {

constexpr float PREROLL_STEP = 1.0f / 15.0f;

void check_cursor(bool ok, int line, const char* condition, const char* message) {
    if (!ok)
        kvl::throw_check_failure(KVL_SOURCE_PATH, line, condition, message);
}

} // namespace

void simulate_atoms(const kvl::workmanager::WorkRange* slice, void* atoms, void* set) {
    auto* list = static_cast<const std::unique_ptr<Atom>*>(atoms);
    const EffectSet& owner = *static_cast<const EffectSet*>(set);
    const float dt = owner.manager().frame_delta();
    for (uint32_t i = slice->begin; i < slice->end; ++i)
        owner.simulate_atom(*list[i], dt);
}

void prepare_render_items(const kvl::workmanager::WorkRange* slice, void* items, void* set) {
    auto* list = static_cast<RenderItem*>(items);
    EffectSet& owner = *static_cast<EffectSet*>(set);
    for (uint32_t i = slice->begin; i < slice->end; ++i)
        owner.prepare_render_item(list[i]);
}

void EffectSet::simulate_atom(Atom& atom, float dt) const {
    if (atom.frozen)
        return;
    const RandomStream own_draws(atom.random_state);
    const float t0 = atom.age - atom.start_time;
    if (atom.age < atom.start_time) {
        atom.age += dt;
        return;
    }
    atom.age += dt;
    const float time = t0;
    float step = dt;
    if (atom.lifetime >= 0.0f) {
        if (t0 > atom.lifetime) {
            atom.dead = true;
            return;
        }
        // The last step ends on the lifetime.
        if (t0 + dt > atom.lifetime)
            step = std::max(atom.lifetime - t0, 0.001f);
    }
    const AtomMold& mold = *atom.mold;
    const CullCameraList& cameras = _manager.cull_cameras();
    bool initialized_now = false;
    if (!atom.initialized) {
        if (mold.spawn_cull_policy() == AtomMold::SPAWN_CULL_KILL) {
            const Vec4 origin{atom.transform.origin[0], atom.transform.origin[1], atom.transform.origin[2], 0.0f};
            if (cameras.is_point_culled(origin, mold.near_fade_limit(), mold.far_fade_limit())) {
                atom.dead = true;
                return;
            }
        }
        const uint32_t* i_it_ptr = mold.initializer_indices().data();
        InitializerArgs init;
        init.block = atom.particles.get();
        init.cursor = &i_it_ptr;
        init.frame = &atom.transform;
        if (mold.initializer())
            mold.initializer()->process(init);
        check_cursor(i_it_ptr == mold.initializer_indices().data() + mold.initializer_indices().size(), __LINE__,
                     "i_it_ptr == &(mold->initializer_indices()[0]) + mold->initializer_indices().size()",
                     "Programmer error, initializer not referencing channels correctly");
        atom.initialized = atom.just_initialized = true;
        initialized_now = true;
    } else if (mold.cull_policy() != AtomMold::CULL_UPDATE_RENDER) {
        atom.culled = cameras.is_box_culled(atom.bounds, mold.near_fade_limit(), mold.far_fade_limit());
    }
    if (atom.culled) {
        if (atom.culled_time >= mold.cull_gracetime()) {
            if (mold.cull_policy() == AtomMold::CULL_FREEZE) {
                if (atom.lifetime >= 0.0f && atom.culled_time + t0 > atom.lifetime)
                    atom.dead = true;
                return;
            }
            if (mold.cull_policy() == AtomMold::CULL_KILL) {
                atom.dead = true;
                return;
            }
        }
        atom.culled_time += dt;
    } else {
        atom.culled_time = 0.0f;
    }

    ParticleBounds volume;
    std::vector<ParticleEvent> events;
    const uint32_t* si_it_ptr = mold.simulator_indices().data();
    StateCursor states;
    states.base = atom.simulator_states.data();
    if (const std::vector<SimulatorStateDef>* defs = atom.simulator_states.defs()) {
        states.next = defs->data();
        states.end = defs->data() + defs->size();
    }
    const WorldSlice* world = atom.slice;
    if (!world && mold.simulator() && mold.simulator()->uses_world_collision())
        world = &_slicer.empty_slice();
    const auto run = [&](float at, float by) {
        volume = ParticleBounds();
        si_it_ptr = mold.simulator_indices().data();
        if (const std::vector<SimulatorStateDef>* defs = atom.simulator_states.defs())
            states.next = defs->data();
        const Vec4 time4{at, at, at, at};
        const Vec4 step4{by, by, by, by};
        SimulatorArgs args;
        args.block = atom.particles.get();
        args.bounds = &volume;
        args.cursor = &si_it_ptr;
        args.states = &states;
        args.time = &time4;
        args.dt = &step4;
        args.frame = &atom.transform;
        args.events = &events;
        args.wind = &_manager.wind();
        args.world = world;
        if (mold.simulator())
            mold.simulator()->process(args);
    };
    if (initialized_now && mold.preroll() > 0.0f) {
        const float from = atom.age;
        for (float q = from; q < from + mold.preroll(); q += PREROLL_STEP)
            run(q, PREROLL_STEP);
    } else {
        run(time, step);
    }
    check_cursor(si_it_ptr == mold.simulator_indices().data() + mold.simulator_indices().size(), __LINE__,
                 "si_it_ptr == &(mold->simulator_indices()[0]) + mold->simulator_indices().size()",
                 "Programmer error; simulator has declared an access pattern it did not follow");
    check_cursor(states.next == states.end, __LINE__, "ss_it == atom->simulator_states.end()",
                 "Programmer error; simulator does not reference state blocks as it should");

    if (!atom.script_listeners.empty() || !atom.listener_instances.empty())
        for (const ParticleEvent& event : events) {
            const auto scripts = atom.script_listeners.find(event.name);
            const auto internals = atom.listener_instances.find(event.name);
            const bool heard = (scripts != atom.script_listeners.end() && !scripts->second.empty()) ||
                               (internals != atom.listener_instances.end() && !internals->second.empty());
            if (!heard)
                continue;
            TriggeredEvent triggered;
            triggered.event = event;
            triggered.event.effect = atom.id;
            if (scripts != atom.script_listeners.end())
                triggered.script_references = scripts->second;
            if (internals != atom.listener_instances.end())
                for (const auto& instance : internals->second)
                    triggered.instances.push_back(instance.get());
            atom.triggered_events.push_back(std::move(triggered));
        }

    check_cursor(volume.valid(), __LINE__, "volume.valid()", "Simulator did not produce bounding volume in update");
    float r = mold.max_particle_radius();
    if (r < 0.0f)
        r = mold.visualizer() ? mold.visualizer()->bounding_margin() : 0.0f;
    volume.min = {volume.min.x - r, volume.min.y - r, volume.min.z - r, volume.min.w};
    volume.max = {volume.max.x + r, volume.max.y + r, volume.max.z + r, volume.max.w};
    atom.bounds = volume;
}

void EffectSet::prepare_render_item(RenderItem& item) {
    Atom& atom = *item.atom;
    const AtomMold& mold = *atom.mold;
    const uint32_t* cit_ptr = mold.visualizer_indices().data();
    const int32_t* bbr_it = item.billboard_ranges.data();
    const int32_t* l_it = item.light_ranges.data();
    const int32_t* m_it = item.model_ranges.data();
    VisualizerArgs args;
    args.block = atom.particles.get();
    args.local_time = atom.age - atom.start_time;
    args.cursor = &cit_ptr;
    args.billboard_range = &bbr_it;
    args.light_range = &l_it;
    args.model_range = &m_it;
    args.set_index = _set_index;
    args.light_pool = &_light_pool;
    if (mold.visualizer())
        mold.visualizer()->process(args);
    check_cursor(cit_ptr == mold.visualizer_indices().data() + mold.visualizer_indices().size(), __LINE__,
                 "cit_ptr == &(atom->mold->visualizer_indices()[0]) + atom->mold->visualizer_indices().size()",
                 "Visualizer declared an access pattern it did not follow");
    check_cursor(bbr_it == item.billboard_ranges.data() + item.billboard_ranges.size(), __LINE__,
                 "bbr_it == begin->billboard_ranges.end()", "Visualizer prepped billboard ranges for render it did not respect");
    check_cursor(l_it == item.light_ranges.data() + item.light_ranges.size(), __LINE__,
                 "l_it == begin->light_ranges.end()", "Visualizer prepped light ranges for render it did not respect");
}

void EffectSet::update() {
    const bool rendering = _manager.rendering_enabled();
    const uint32_t workers = kvl::workmanager::worker_count();
    if (_atoms.size() != 0) {
        const float dt = _manager.frame_delta();
        if (dt != 0.0f && _manager.update_enabled()) {
            const uint32_t n = static_cast<uint32_t>(_atoms.size());
            kvl::workmanager::WorkSlicerFixedGranularity slicer(kvl::work_batch_size(n, workers));
            kvl::workmanager::Work work("particles", 2 * workers + 2);
            work.run(const_cast<std::unique_ptr<Atom>*>(_atoms.atoms().data()), n, &simulate_atoms, this, slicer);
            work.wait();
        }
    }

    std::vector<RenderItem> items;
    items.reserve(_atoms.size());
    std::vector<int32_t>& filling = _alive[_current_alive ^ 1];
    for (size_t i = 0; i < _atoms.size();) {
        Atom& atom = *_atoms.atoms()[i];
        if (atom.dead) {
            i = _atoms.erase(i);
            continue;
        }
        if (atom.just_initialized && !atom.mold->cue().empty())
            _atoms.add_sound_start(&atom);
        if (atom.just_initialized && atom.mold->simulator() && atom.mold->simulator()->uses_world_collision())
            _atoms.add_grab_start(&atom);
        atom.just_initialized = false;
        for (TriggeredEvent& event : atom.triggered_events)
            _triggered_events.push_back(std::move(event));
        atom.triggered_events.clear();
        filling.push_back(atom.id);
        if (!atom.culled && atom.initialized && !atom.hidden && atom.age >= atom.start_time && rendering) {
            items.emplace_back();
            RenderItem& item = items.back();
            item.atom = &atom;
            ReserveArgs reserve;
            reserve.particle_count = atom.particles->count;
            reserve.billboard_ranges = &item.billboard_ranges;
            reserve.light_ranges = &item.light_ranges;
            reserve.model_ranges = &item.model_ranges;
            reserve.set_index = _set_index;
            reserve.light_pool = &_light_pool;
            if (atom.mold->visualizer())
                atom.mold->visualizer()->reserve_ranges(reserve);
        }
        ++i;
    }
    std::sort(filling.begin(), filling.end());
    filling.erase(std::unique(filling.begin(), filling.end()), filling.end());

    _billboards.prepare();
    _models.prepare();
    if (!items.empty()) {
        const uint32_t n = static_cast<uint32_t>(items.size());
        kvl::workmanager::WorkSlicerFixedGranularity slicer(std::max(1u, n / (2 * workers + 2)));
        kvl::workmanager::Work work("particles_render", 2 * workers + 2);
        work.run(items.data(), n, &prepare_render_items, this, slicer);
        work.wait();
        _billboards.finish();
    }
}

bool EffectSet::alive(int32_t id) const {
    const std::vector<int32_t>& current = _alive[_current_alive];
    return std::binary_search(current.begin(), current.end(), id);
}

void EffectSet::clear() {
    _atoms.erase_all();
    _atoms.release_deferred();
    _slicer.clear();
    _alive[0].clear();
    _alive[1].clear();
    _parent_links.clear();
    _new_parent_links.clear();
    _incoming.clear();
    _processing.clear();
    _triggered_events.clear();
    _models.freeze();
}

void EffectSet::drop_effect(const Effect& definition) {
    _atoms.erase_effect(definition);
    _triggered_events.clear();
    // The old definition's visualizers may have left ranges; the buffers are
    // turned over so that no producer draws them.
    _billboards.flip();
    _billboards.prepare();
    _billboards.flip();
    _incoming.erase(std::remove_if(_incoming.begin(), _incoming.end(),
                                   [&](const Request& r) { return r.definition == &definition; }),
                    _incoming.end());
}

void EffectSet::spawn_effect(int32_t id, const Effect& definition, const SpawnFrame& block, float quality) {
    std::vector<const Effect*> path;
    spawn_tree(id, definition, block, quality, path);
}

void EffectSet::spawn_tree(int32_t id, const Effect& definition, const SpawnFrame& block, float quality,
                           std::vector<const Effect*>& path) {
    if (std::find(path.begin(), path.end(), &definition) != path.end())
        return;
    path.push_back(&definition);
    for (const auto& mold : definition.atoms()) {
        auto atom = std::make_unique<Atom>();
        atom->id = id;
        atom->mold = mold.get();
        atom->lifetime = mold->lifetime();
        atom->start_time = mold->min_start_time() + (mold->max_start_time() - mold->min_start_time()) * random_unit();
        atom->random_state = random_next();
        atom->transform = block;
        const int32_t capacity =
            mold->min_size() + static_cast<int32_t>(static_cast<float>(mold->max_size() - mold->min_size()) * quality);
        atom->particles = std::make_unique<Particles>(capacity, mold->channels());
        atom->simulator_states = SimulatorStates::copy(mold->simulator_states());
        for (const auto& [event, listeners] : mold->listeners())
            for (const auto& listener : listeners) {
                std::unique_ptr<InternalListenerInstance> instance = listener->create_instance(_manager);
                instance->attach(capacity);
                atom->listener_instances[event].push_back(std::move(instance));
            }
        _atoms.add(std::move(atom));
    }
    for (kvl::idstring used : definition.use())
        if (const Effect* child = _manager.effect(used))
            spawn_tree(id, *child, block, quality, path);
    for (const std::vector<kvl::idstring>& group : definition.use_random()) {
        const size_t pick = static_cast<size_t>(random_unit() * static_cast<float>(group.size()));
        if (const Effect* child = _manager.effect(group[std::min(pick, group.size() - 1)]))
            spawn_tree(id, *child, block, quality, path);
    }
    path.pop_back();
}

} // namespace effects_tng
