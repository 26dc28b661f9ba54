#include "animation/modifiers/stand_modifier.h"

#include "animation/definitions/animatable_set.h"
#include "animation/modifiers/ik_turns.h"
#include "animation/statemachine/state_machine_instance.h"
#include "physics/queries/raycast_query.h"

#include "korvelx/config/node.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/maths/nice.h"
#include "korvelx/utility/timers/timer_manager.h"

#include <cmath>
#include <string>

namespace {
namespace stand_detail {

// Half the length of the ray cast through each sole point.
constexpr float ray_half_length = 100.0f;

int32_t skin_of(const std::string& text) {
    if (text == "minus_x_to_next_bone")
        return animation::SKIN_MINUS_X_TO_NEXT_BONE;
    if (text == "none")
        return animation::SKIN_NONE;
    return animation::SKIN_X_TO_NEXT_BONE;
}

// First to the speed's reach of the last value, then into [-fall, raise].
float limited(float target, float last, float reach, float fall, float raise) {
    if (target > last + reach)
        target = last + reach;
    else if (target < last - reach)
        target = last - reach;
    if (target > raise)
        return raise;
    if (target < -fall)
        return -fall;
    return target;
}

int32_t element_of(const animation::IKChain& chain, int32_t index) {
    const std::vector<int32_t>& map = chain.index_map();
    return index < 0 || static_cast<size_t>(index) >= map.size() ? -1 : map[static_cast<size_t>(index)];
}

// The world matrix's axes turned by q, its translation kept.
void turn_axes(kvl::Matrix4& m, const kvl::GQuat& q) {
    const kvl::Matrix4 turn = q.to_matrix();
    for (int row = 0; row < 3; ++row) {
        m.set_row(row, turn.transform_vector(m.row(row)));
        m.m[row][3] = 0.0f;
    }
    m.m[3][3] = 1.0f;
}

} // namespace stand_detail
} // namespace

namespace animation {

void StandModifier::load(const kvl::Node& node) {
    static const kvl::idstring leg_tag("leg"), raycast_tag("raycast"), character_tag("character"), feet_tag("feet"),
        thigh_key("thigh"), knee_key("knee"), foot_key("foot"), skin_key("skin_property"), slots_key("slots"),
        offset_key("offset"), max_fall_key("max_fall"), max_raise_key("max_raise"), void_fall_key("void_fall"),
        speed_key("speed"), max_drop_key("max_drop"), max_lift_key("max_lift"), void_drop_key("void_drop");
    Modifier::load(node);
    for (const kvl::Node& child : node.children()) {
        if (child.name() == leg_tag) {
            StandLeg leg;
            kvl::idstring bone;
            if (child.get_parameter(thigh_key, bone))
                leg.thigh = _animatable_set->index(bone);
            if (child.get_parameter(knee_key, bone))
                leg.knee = _animatable_set->index(bone);
            if (child.get_parameter(foot_key, bone))
                leg.foot = _animatable_set->index(bone);
            std::string skin;
            child.get_parameter(skin_key, skin);
            leg.skin = stand_detail::skin_of(skin);
            _legs.push_back(leg);
        } else if (child.name() == raycast_tag) {
            std::string slots;
            child.get_parameter(slots_key, slots);
            _slots = SlotMask::from_string(slots, SlotMask::all());
            child.get_parameter(offset_key, _raycast_offset);
        } else if (child.name() == character_tag) {
            child.get_parameter(max_fall_key, _max_fall);
            child.get_parameter(max_raise_key, _max_raise);
            child.get_parameter(void_fall_key, _void_fall);
            child.get_parameter(speed_key, _character_speed);
        } else if (child.name() == feet_tag) {
            child.get_parameter(max_drop_key, _max_drop);
            child.get_parameter(max_lift_key, _max_lift);
            child.get_parameter(void_drop_key, _void_drop);
            child.get_parameter(speed_key, _feet_speed);
        }
    }
}

ModifierInstance* StandModifier::create_instance(StateMachineInstance* instance) {
    return new StandModifierInstance(this, instance);
}

StandModifierInstance::StandModifierInstance(StandModifier* definition, StateMachineInstance* instance)
    : ScriptReference(definition), _definition(definition), _unit(instance->unit()),
      _direction(definition->_direction) {
    const AnimatableSet* set = definition->_animatable_set;
    for (const StandLeg& leg : definition->_legs) {
        if (leg.knee < 0 || leg.foot < 0)
            continue;
        StandLegState state;
        state.chain = std::make_unique<IKChain>(_unit, model_object(_unit, set->name(leg.foot)), set);
        state.foot = stand_detail::element_of(*state.chain, leg.foot);
        state.knee = stand_detail::element_of(*state.chain, leg.knee);
        state.thigh = leg.thigh < 0 ? state.knee - 1 : stand_detail::element_of(*state.chain, leg.thigh);
        state.skin = leg.skin;
        // The solve needs thigh above knee above foot on the chain.
        if (state.thigh < 0 || state.knee <= state.thigh || state.foot <= state.knee)
            continue;
        _legs.push_back(std::move(state));
    }
}

float StandModifierInstance::measure_ground(StandLegState& leg) {
    leg.chain->to_world();
    const kvl::Vector3 p = leg.chain->world(leg.foot).translation() + _direction * _definition->_raycast_offset;
    RaycastQuery query;
    query.slot_mask() = _definition->_slots;
    const RaycastHit hit = query.cast(p - _direction * stand_detail::ray_half_length,
                                      p + _direction * stand_detail::ray_half_length);
    if (!hit.hit)
        return NO_GROUND;
    return -kvl::dot(_direction, hit.position - p);
}

void StandModifierInstance::shift_body(float x) {
    const kvl::Vector3 shift = _direction * x;
    for (StandLegState& leg : _legs) {
        leg.chain->to_world();
        for (int32_t i = 0; i < leg.chain->count(); ++i) {
            kvl::Matrix4& world = leg.chain->world(i);
            world.set_row(3, world.translation() - shift);
        }
    }
}

void StandModifierInstance::solve_leg(StandLegState& leg, float x) {
    IKChain& chain = *leg.chain;
    chain.to_world();
    const kvl::Vector3 t = chain.world(leg.thigh).translation();
    kvl::Vector3 k = chain.world(leg.knee).translation();
    kvl::Vector3 f = chain.world(leg.foot).translation();
    const float upper = (t - k).length();
    const float lower = (k - f).length();
    // Bones between thigh and knee, or knee and foot, keep their share of
    // the segment.
    const float rk = lower == 0.0f ? 0.0f : (chain.world(leg.knee + 1).translation() - k).length() / lower;
    const float rt = upper == 0.0f ? 0.0f : (chain.world(leg.thigh + 1).translation() - t).length() / upper;
    const kvl::Vector3 d = ik::normalise0(f - t);
    kvl::Vector3 pole = chain.world(leg.knee).row(2);
    if (leg.skin == SKIN_MINUS_X_TO_NEXT_BONE)
        pole = -pole;
    pole = ik::normalise0(pole - d * kvl::dot(pole, d));

    f = f - d * x;
    chain.world(leg.foot).set_row(3, f);
    const float o = (t - f).length();
    const float p = 2.0f * o == 0.0f ? 0.0f : (o * o + upper * upper - lower * lower) / (2.0f * o);
    const float r2 = upper * upper - p * p;
    const float r = r2 < 0.0f ? 0.0f : std::sqrt(r2);
    k = t + d * p + pole * r;
    chain.world(leg.knee).set_row(3, k);
    if (leg.knee + 1 != leg.foot)
        chain.world(leg.knee + 1).set_row(3, k * (1.0f - rk) + f * rk);
    if (leg.thigh + 1 != leg.knee)
        chain.world(leg.thigh + 1).set_row(3, t * (1.0f - rt) + k * rt);

    if (leg.skin == SKIN_NONE)
        return;
    for (int32_t s = leg.thigh; s < leg.foot; ++s) {
        kvl::Matrix4& world = chain.world(s);
        const kvl::Vector3 n = ik::normalise0(chain.world(s + 1).translation() - world.translation());
        kvl::Vector3 a = ik::normalise0(world.row(0));
        if (leg.skin == SKIN_MINUS_X_TO_NEXT_BONE)
            a = -a;
        // A bone on top of the next, or without an axis, has nothing to
        // turn to. Opposite directions turn about a perpendicular axis.
        if (n.length() == 0.0f || a.length() == 0.0f)
            continue;
        stand_detail::turn_axes(world, kvl::GQuat::from_to(a, n));
    }
}

void StandModifierInstance::apply(std::vector<PoseEntry>& pose) {
    const StandModifier& d = *_definition;
    const float dt = kvl::TimerManager::instance()->game().delta();
    const float w = _weight;
    float lowest = FLT_MAX;
    for (StandLegState& leg : _legs) {
        leg.chain->from_pose(pose);
        const float h = measure_ground(leg);
        float candidate = h;
        leg.no_ground = h == NO_GROUND;
        if (leg.no_ground) {
            leg.wanted = -d._void_drop;
            candidate = -d._void_fall;
        } else {
            leg.wanted = h;
        }
        lowest = std::fmin(lowest, candidate);
    }
    _body_offset =
        stand_detail::limited(w * lowest, _body_offset, d._character_speed * dt, d._max_fall, d._max_raise);
    shift_body(_body_offset);
    for (StandLegState& leg : _legs) {
        const float h = leg.no_ground ? leg.wanted : leg.wanted - _body_offset;
        leg.current = stand_detail::limited(w * h, leg.current, d._feet_speed * dt, d._max_drop, d._max_lift);
        solve_leg(leg, leg.current);
        leg.chain->to_local();
        for (int32_t i = 0; i < leg.chain->count(); ++i)
            leg.chain->write_local(i, pose);
    }
}

void StandModifierInstance::set_direction(const kvl::Vector3& direction) { _direction = direction; }

namespace {
// The direction is checked at the door: a NaN would reach every leg's ray.
int script_set_direction(lua_State* L) {
    StandModifierInstance* stand = kvl::script::stub_object<StandModifierInstance>(L, "set_direction");
    stand->set_direction(kvl::script::finite_vector(L, 2, "StandModifierInstance:set_direction", "direction"));
    return 0;
}
} // namespace

void StandModifierInstance::register_script_methods(kvl::script::ClassBinding<StandModifierInstance>& binding) {
    binding.function("set_direction", kvl::lua_guarded<script_set_direction>);
}

} // namespace animation
