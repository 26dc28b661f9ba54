#include "particlesystem/effect.h"

#include "particlesystem/creator_registry.h"
#include "particlesystem/effect_manager.h"
#include "particlesystem/initializers.h"

#include "korvelx/config/node.h"
#include "korvelx/utility/error.h"

#include <string>

namespace effects_tng {

namespace {

constexpr float largest_float = 3.4028235e38f;

Vec4 four_lanes(float value) { return {value, value, value, value}; }

} // namespace

void AtomMold::load(const kvl::Node& element, EffectManager& manager, EffectNames& referenced) {
    static const kvl::idstring name("name"), lifetime("lifetime"), random_start_time("random_start_time"),
        min_start_time("min_start_time"), max_start_time("max_start_time"), start_time("start_time"),
        preroll("preroll"), fade_out_start("fade_out_start"), fade_in_start("fade_in_start"),
        fade_in_length("fade_in_length"), spawn_cull_policy("spawn_cull_policy"), cull_gracetime("cull_gracetime"),
        cull_policy("cull_policy"), grab_relative("grab_relative"), grab_pos("grab_pos"),
        grab_radius("grab_radius"), grab_backfacing("grab_backfacing"), min_size("min_size"),
        max_size("max_size"), soundbank("soundbank"), cue("cue"), ambient("ambient"),
        max_particle_radius("max_particle_radius"), initializerstack("initializerstack"),
        simulatorstack("simulatorstack"), visualizerstack("visualizerstack"), event("event"), kill("kill"),
        world("world");

    element.get_parameter(name, _name);
    const bool had_lifetime = read_parameter(element, lifetime, _lifetime);
    KVL_CHECK_MSG(had_lifetime, "No lifetime defined for atom");

    _min_start_time = _max_start_time = 0.0f;
    bool random_start = false;
    element.get_parameter(random_start_time, random_start);
    if (random_start) {
        read_parameter(element, min_start_time, _min_start_time);
        read_parameter(element, max_start_time, _max_start_time);
    } else {
        read_parameter(element, start_time, _min_start_time);
        _max_start_time = _min_start_time;
    }

    read_parameter(element, preroll, _preroll_s);
    KVL_CHECK_MSG(_preroll_s >= 0, "Atom cannot have a negative preroll time");
    KVL_CHECK_MSG(_preroll_s <= 5, "Atom cannot have a preroll time longer than 5s");
    KVL_CHECK_MSG(_preroll_s == 0.0f || _lifetime < 0, "Atom cannot have a preroll time and a finite lifetime");

    CreationContext context;
    context.manager = &manager;
    float out_start = -1.0f;
    read_parameter(element, fade_out_start, out_start);
    if (out_start > 0.0f) {
        const float x = 100.0f * out_start;
        const float band = manager.fade_out_length(x);
        const float s = x + band;
        _far_limit = four_lanes(s * s);
        context.fade_out_start = x;
        context.fade_out_length = band;
    } else {
        _far_limit = four_lanes(largest_float);
        context.fade_out_start = largest_float;
        context.fade_out_length = 1.0f;
    }

    float in_start = 0.0f;
    read_parameter(element, fade_in_start, in_start);
    if (in_start < 0.0f) {
        _near_limit = four_lanes(0.0f);
        context.fade_in_start = 0.0f;
        context.fade_in_length = 0.0f;
    } else {
        float fade_in_length_value = 0.0f;
        read_parameter(element, fade_in_length, fade_in_length_value);
        const float fade_in_length = fade_in_length_value;
        KVL_CHECK_MSG(fade_in_length >= 0, "Fade in length cannot be negative");
        context.fade_in_start = 100.0f * in_start;
        context.fade_in_length = 100.0f * fade_in_length;
        _near_limit = four_lanes(context.fade_in_start * context.fade_in_start);
    }

    kvl::idstring spawn_policy;
    element.get_parameter(spawn_cull_policy, spawn_policy);
    _spawn_cull_policy = spawn_policy == kill ? SPAWN_CULL_KILL : SPAWN_START_REGARDLESS;
    read_parameter(element, cull_gracetime, _cull_gracetime);
    std::string policy;
    if (element.get_parameter(cull_policy, policy)) {
        if (policy == "kill")
            _cull_policy = CULL_KILL;
        else if (policy == "update")
            _cull_policy = CULL_UPDATE;
        else if (policy == "freeze")
            _cull_policy = CULL_FREEZE;
        else if (policy == "update_render")
            _cull_policy = CULL_UPDATE_RENDER;
    }
    kvl::idstring relative;
    element.get_parameter(grab_relative, relative);
    _grab_world = relative == world;
    kvl::Vector3 grab(0.0f, 0.0f, 0.0f);
    read_parameter(element, grab_pos, grab);
    _grab_position = {grab.x, grab.y, grab.z, 0.0f};
    read_parameter(element, grab_radius, _grab_radius);
    element.get_parameter(grab_backfacing, _grab_backfacing);

    const OperatorCreators& creators = manager.operator_creators();
    for (const kvl::Node& child : element.children()) {
        const kvl::idstring tag = child.name();
        if (tag == initializerstack) {
            KVL_CHECK_MSG(!_initializer, "There cannot be two initializer stack elements in an atom mold");
            _initializer = build_stack(child, *creators.initializers, context);
        } else if (tag == simulatorstack) {
            KVL_CHECK_MSG(!_simulator, "There cannot be two simulator stack elements in an atom mold");
            _simulator = build_stack(child, *creators.simulators, context);
            _simulator->declare_keys(_states);
        } else if (tag == visualizerstack) {
            KVL_CHECK_MSG(!_visualizer, "There cannot be two visualizer stack elements in an atom mold");
            _visualizer = build_stack(child, *creators.visualizers, context);
        } else if (std::unique_ptr<InternalListener> listener = InternalListener::create(tag)) {
            kvl::idstring event_name;
            const bool had = child.get_parameter(event, event_name);
            KVL_CHECK_MSG(had, "Missing event type for internal event listener");
            listener->configure(child, manager, referenced);
            _listeners[event_name].push_back(std::move(listener));
        }
    }
    KVL_CHECK_MSG(_initializer != 0 && _simulator != 0 && _visualizer != 0,
                  "Missing initializer, simulator or visualizer for atom");

    bool had_size = element.get_parameter(min_size, _min_size);
    KVL_CHECK_MSG(had_size, "No min size defined for atom");
    had_size = element.get_parameter(max_size, _max_size);
    KVL_CHECK_MSG(had_size, "No max size defined for atom");
    // A negative count would reach the particle store as a huge one.
    KVL_CHECK_MSG(_min_size >= 0, "Atom cannot have a negative min size");
    KVL_CHECK_MSG(_max_size >= 0, "Atom cannot have a negative max size");

    element.get_parameter(soundbank, _soundbank);
    element.get_parameter(cue, _cue);
    _ambient = false;
    element.get_parameter(ambient, _ambient);
    read_parameter(element, max_particle_radius, _max_particle_radius);

    Accessor::Pattern pattern;
    _initializer->declare_access(pattern);
    KVL_CHECK_MSG(Accessor::consistent(pattern), "Initializer reads from channels before they have been written");
    const size_t initializer_end = pattern.size();
    _simulator->declare_access(pattern);
    KVL_CHECK_MSG(Accessor::consistent(pattern), "Simulator reads from channels before they have been written");
    const size_t simulator_end = pattern.size();
    _visualizer->declare_access(pattern);
    KVL_CHECK_MSG(Accessor::consistent(pattern), "Visualizer reads from channels before they have been written");

    ChannelIndexMap map;
    _channels.clear();
    const Accessor::Pattern initializer_pattern(pattern.begin(), pattern.begin() + initializer_end);
    const Accessor::Pattern simulator_pattern(pattern.begin() + initializer_end, pattern.begin() + simulator_end);
    const Accessor::Pattern visualizer_pattern(pattern.begin() + simulator_end, pattern.end());
    resolve_channels(initializer_pattern, _channels, map, _initializer_indices);
    resolve_channels(simulator_pattern, _channels, map, _simulator_indices);
    resolve_channels(visualizer_pattern, _channels, map, _visualizer_indices);
}

void Effect::load(const kvl::Node& element, EffectManager& manager) {
    static const kvl::idstring atom("atom"), use("use"), use_random("use_random"), name("name");
    for (const kvl::Node& child : element.children()) {
        const kvl::idstring tag = child.name();
        if (tag == atom) {
            // A mold that fails to load never joins: spawns see whole molds only.
            auto mold = std::make_unique<AtomMold>();
            mold->load(child, manager, _referenced);
            _atoms.push_back(std::move(mold));
        } else if (tag == use) {
            kvl::idstring used("");
            child.get_parameter(name, used);
            _use.push_back(used);
            _referenced.insert(used);
        } else if (tag == use_random) {
            std::vector<kvl::idstring> group;
            for (const kvl::Node& member : child.children()) {
                kvl::idstring used("");
                member.get_parameter(name, used);
                group.push_back(used);
                _referenced.insert(used);
            }
            if (!group.empty())
                _use_random.push_back(std::move(group));
        }
    }
    for (kvl::idstring used : _referenced)
        if (!manager.has_effect(used))
            manager.load_effect(used, false);
}

bool Effect::owns(const AtomMold* mold) const {
    for (const auto& own : _atoms)
        if (own.get() == mold)
            return true;
    return false;
}

} // namespace effects_tng
