#pragma once
// Effect definitions: what an "effect" entry of the project database holds.
// An effect is a list of atom molds (one particle emitter each: three
// operator stacks and the parameters of lifetime, start, fading, culling,
// sound, world grabbing and event listeners) and the names of other effects
// whose atoms join every instance of it ("use") or one of which, drawn per
// instance, does ("use_random"). Loaded once, then only read.
#include "particlesystem/channels.h"
#include "particlesystem/event_listeners.h"
#include "particlesystem/operators.h"
#include "particlesystem/simulator_states.h"

#include "korvelx/collections/idstring.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace kvl {
class Node;
}

namespace effects_tng {

class EffectManager;

class AtomMold {
public:
    enum CullPolicy : int32_t { CULL_UPDATE = 0, CULL_UPDATE_RENDER = 1, CULL_FREEZE = 2, CULL_KILL = 3 };
    enum SpawnCullPolicy : int32_t { SPAWN_CULL_KILL = 0, SPAWN_START_REGARDLESS = 1 };

    // Reads the atom element in the file's order; every failure raises an
    // engine error and leaves the mold as far as it was read.
    void load(const kvl::Node& element, EffectManager& manager, EffectNames& referenced);

    // The simulator stack files the states of its stateful simulators here.
    SimulatorStateRegistry& simulator_states() { return _states; }
    const SimulatorStateRegistry& simulator_states() const { return _states; }
    const std::vector<SimulatorStateDef>& simulator_state_defs() const { return _states.simulator_state_defs(); }

    kvl::idstring name() const { return _name; }
    float lifetime() const { return _lifetime; }
    float min_start_time() const { return _min_start_time; }
    float max_start_time() const { return _max_start_time; }
    float preroll() const { return _preroll_s; }
    SpawnCullPolicy spawn_cull_policy() const { return _spawn_cull_policy; }
    float cull_gracetime() const { return _cull_gracetime; }
    CullPolicy cull_policy() const { return _cull_policy; }
    bool grab_relative_to_world() const { return _grab_world; }
    const Vec4& grab_position() const { return _grab_position; }
    float grab_radius() const { return _grab_radius; }
    bool grab_backfacing() const { return _grab_backfacing; }
    int32_t min_size() const { return _min_size; }
    int32_t max_size() const { return _max_size; }
    kvl::idstring soundbank() const { return _soundbank; }
    kvl::idstring cue() const { return _cue; }
    bool ambient() const { return _ambient; }
    float max_particle_radius() const { return _max_particle_radius; }
    // Squared centimetres, one value in four lanes.
    const Vec4& near_fade_limit() const { return _near_limit; }
    const Vec4& far_fade_limit() const { return _far_limit; }

    const Initializer* initializer() const { return _initializer.get(); }
    const Simulator* simulator() const { return _simulator.get(); }
    const Visualizer* visualizer() const { return _visualizer.get(); }
    const std::vector<Channel>& channels() const { return _channels; }
    const std::vector<uint32_t>& initializer_indices() const { return _initializer_indices; }
    const std::vector<uint32_t>& simulator_indices() const { return _simulator_indices; }
    const std::vector<uint32_t>& visualizer_indices() const { return _visualizer_indices; }
    const std::map<kvl::idstring, std::vector<std::unique_ptr<InternalListener>>>& listeners() const {
        return _listeners;
    }

private:
    kvl::idstring _name;
    float _lifetime = 0.0f;
    float _min_start_time = 0.0f;
    float _max_start_time = 0.0f;
    float _preroll_s = 0.0f;
    SpawnCullPolicy _spawn_cull_policy = SPAWN_START_REGARDLESS;
    float _cull_gracetime = 0.0f;
    CullPolicy _cull_policy = CULL_FREEZE;
    bool _grab_world = false;
    Vec4 _grab_position;
    float _grab_radius = 100.0f;
    bool _grab_backfacing = false;
    int32_t _min_size = 0;
    int32_t _max_size = 0;
    kvl::idstring _soundbank;
    kvl::idstring _cue;
    bool _ambient = false;
    float _max_particle_radius = -1.0f;
    Vec4 _near_limit;
    Vec4 _far_limit;

    std::unique_ptr<Initializer> _initializer;
    std::unique_ptr<Simulator> _simulator;
    std::unique_ptr<Visualizer> _visualizer;
    std::vector<Channel> _channels;
    std::vector<uint32_t> _initializer_indices;
    std::vector<uint32_t> _simulator_indices;
    std::vector<uint32_t> _visualizer_indices;
    SimulatorStateRegistry _states;
    std::map<kvl::idstring, std::vector<std::unique_ptr<InternalListener>>> _listeners;
};

class Effect {
public:
    // Fills this empty definition from the element, then asks the manager
    // for every referenced effect it has not loaded. The manager has filed
    // this definition under its name first, so cycles load each effect once.
    void load(const kvl::Node& element, EffectManager& manager);

    const std::vector<std::unique_ptr<AtomMold>>& atoms() const { return _atoms; }
    const std::vector<kvl::idstring>& use() const { return _use; }
    const std::vector<std::vector<kvl::idstring>>& use_random() const { return _use_random; }
    // Every effect an instance of this one may spawn.
    const EffectNames& referenced() const { return _referenced; }
    // Whether the mold is one of this definition's.
    bool owns(const AtomMold* mold) const;

private:
    std::vector<std::unique_ptr<AtomMold>> _atoms;
    std::vector<kvl::idstring> _use;
    std::vector<std::vector<kvl::idstring>> _use_random;
    EffectNames _referenced;
};

} // namespace effects_tng
