#include "animation/modifiers/ik_modifier.h"

#include "animation/definitions/animatable_set.h"
#include "animation/modifiers/ik_turns.h"
#include "animation/statemachine/state_machine_instance.h"

#include "korvelx/config/node.h"

#include <algorithm>
#include <cmath>

namespace animation {

IKModifier::Bone IKModifier::read_bone(const kvl::Node& node) const {
    static const kvl::idstring name_key("name"), translate_key("translate"), rotate_key("rotate"),
        max_rotate_key("max_rotate"), max_translate_key("max_translate"), axis_key("axis");
    Bone bone;
    if (node.get_parameter(name_key, bone.name))
        bone.index = _animatable_set->index(bone.name);
    node.get_parameter(translate_key, bone.translate);
    node.get_parameter(rotate_key, bone.rotate);
    // Per frame in the file, per iteration here; with no iterations the
    // solves never read them.
    const float per_iteration = _iterations > 0 ? 1.0f / static_cast<float>(_iterations) : 1.0f;
    if (node.get_parameter(max_rotate_key, bone.max_rotate))
        bone.max_rotate = bone.max_rotate * 0.0174532924f * per_iteration;
    if (node.get_parameter(max_translate_key, bone.max_translate))
        bone.max_translate *= per_iteration;
    if (node.has_parameter(axis_key)) {
        const std::string& axis = node.parameter(axis_key);
        bone.has_axis = true;
        bone.axis = axis == "x" ? kvl::Vector3(1, 0, 0)
                    : axis == "y" ? kvl::Vector3(0, 1, 0)
                    : axis == "z" ? kvl::Vector3(0, 0, 1)
                                  : kvl::Vector3(0, 0, 0);
    }
    return bone;
}

void IKModifier::load(const kvl::Node& node) {
    static const kvl::idstring iterations_key("iterations"), delayed_key("delayed"), name_key("name"),
        target_tag("target"), bone_tag("bone"), position_tag("position"), rotation_tag("rotation");
    Modifier::load(node);
    node.get_parameter(iterations_key, _iterations);
    if (node.has_parameter(delayed_key))
        _delayed = node.parameter(delayed_key) == "true";
    for (const kvl::Node& child : node.children()) {
        if (child.name() == target_tag)
            _target = child.parameter_id(name_key);
        else if (child.name() == bone_tag)
            _bones.push_back(read_bone(child));
        else if (child.name() == position_tag)
            _positioner = IKPositioner::create(_animatable_set, child);
        else if (child.name() == rotation_tag)
            _rotator = IKRotator::create(_animatable_set, child);
    }
}

ModifierInstance* IKModifier::create_instance(StateMachineInstance* instance) {
    return new IKModifierInstance(this, instance);
}

IKModifierInstance::IKModifierInstance(IKModifier* definition, StateMachineInstance* instance)
    : ScriptReference(definition), _definition(definition),
      _chain(instance->unit(), model_object(instance->unit(), definition->_target), definition->_animatable_set),
      _last(_chain.last()), _settings(static_cast<size_t>(_chain.count())) {
    const std::vector<int32_t>& index_map = _chain.index_map();
    for (const IKModifier::Bone& bone : definition->_bones) {
        // A bone the set does not hold moves nothing.
        if (bone.index < 0 || bone.index >= static_cast<int32_t>(index_map.size()))
            continue;
        const int32_t element = index_map[static_cast<size_t>(bone.index)];
        if (element != -1)
            _settings[static_cast<size_t>(element)] = bone;
    }
    for (int32_t e = 0; e < _chain.count(); ++e)
        if (_settings[static_cast<size_t>(e)].index == -1)
            _settings[static_cast<size_t>(e)].index = _chain.elements()[static_cast<size_t>(e)].animatable_index;
    if (definition->_positioner)
        _positioner = definition->_positioner->create_instance(instance);
    if (definition->_rotator)
        _rotator = definition->_rotator->create_instance(instance);
}

void IKModifierInstance::prepare(std::vector<PoseEntry>& pose) {
    if (_positioner)
        _positioner->prepare(pose);
    if (_rotator)
        _rotator->prepare(pose);
}

void IKModifierInstance::apply(std::vector<PoseEntry>& pose) {
    // Without an end object there is nothing to bend.
    if (_chain.empty())
        return;
    _chain.from_pose(pose);
    _chain.to_world();
    bool has_position = false;
    if (_positioner) {
        kvl::Vector3 target(0.0f, 0.0f, 0.0f);
        has_position = _positioner->target(target, pose, _chain.world(_last).translation());
        if (has_position)
            position_solve(target);
    }
    bool has_rotation = false;
    if (_rotator) {
        kvl::GQuat target = ik::rotation_of(_chain.world(_last));
        has_rotation = _rotator->target(pose, _chain.world(_last).translation(), target);
        if (has_rotation) {
            if (_positioner)
                end_rotation_solve(target);
            else
                rotation_solve(target);
        }
    }
    if (!has_position && !has_rotation)
        return;
    _chain.to_local();
    write_back(pose);
}

void IKModifierInstance::turn_from(int32_t i, const kvl::Vector3& point, const kvl::GQuat& rotation) {
    const kvl::Matrix4 turn = rotation.to_matrix();
    for (int32_t j = i; j <= _last; ++j)
        ik::turn_about(_chain.world(j), point, turn);
}

namespace {

// The share of what is left that each of n iterations takes, so that the n
// together take the frame's share (the bone's, times the weight) of the
// whole: a per-frame share of 1 reaches the target within the frame, where
// taking share / n each time left (1 - 1/n)^n of it, a third at 30.
float iteration_share(float per_frame, float weight, int32_t n) {
    const float frame = std::clamp(std::min(per_frame, 1.0f) * weight, 0.0f, 1.0f);
    if (frame >= 1.0f || n <= 1)
        return frame;
    return 1.0f - std::pow(1.0f - frame, 1.0f / static_cast<float>(n));
}

bool any_above(const kvl::Vector3& v) {
    return std::fabs(v.x) > 0.00001f || std::fabs(v.y) > 0.00001f || std::fabs(v.z) > 0.00001f;
}

// An axis across the direction a: the first of the joint's x, y and z axes
// that does not lie along it, made square to it.
kvl::Vector3 across(const kvl::Matrix4& joint, const kvl::Vector3& a) {
    for (int k = 0; k < 3; ++k) {
        const kvl::Vector3 row = ik::normalise0(joint.row(k));
        const kvl::Vector3 m = ik::normalise0(row - a * kvl::dot(a, row));
        if (m.length() > 0.5f)
            return m;
    }
    return {};
}

} // namespace

bool IKModifierInstance::straight_below(int32_t i, float reach) {
    float along = 0.0f;
    for (int32_t j = i; j < _last; ++j)
        along += (_chain.world(j + 1).translation() - _chain.world(j).translation()).length();
    return along - reach <= 0.001f;
}

void IKModifierInstance::position_solve(const kvl::Vector3& target) {
    const int32_t n = _definition->_iterations;
    const float w = _weight;
    for (int32_t iteration = 0; iteration < n; ++iteration) {
        for (int32_t i = 0; i <= _last; ++i) {
            const IKModifier::Bone& s = _settings[static_cast<size_t>(i)];
            if (s.index == -1)
                continue;
            if (s.translate > 0.0f) {
                const float f = iteration_share(s.translate, w, n);
                kvl::Vector3 d = (target - _chain.world(_last).translation()) * f;
                const float limit = s.max_translate * w;
                if (kvl::dot(d, d) > limit * limit)
                    d = ik::normalise0(d) * limit;
                for (int32_t j = i; j <= _last; ++j)
                    _chain.world(j).set_row(3, _chain.world(j).row(3) + d);
            }
            if (s.rotate > 0.0f) {
                const kvl::Vector3 p = _chain.world(i).translation();
                const kvl::Vector3 end = _chain.world(_last).translation();
                const kvl::Vector3 a = ik::normalise0(end - p);
                kvl::Vector3 b = ik::normalise0(target - p);
                kvl::Vector3 axis;
                if (s.has_axis) {
                    axis = ik::axis_in(_chain.world(i), s.axis);
                    b = b + axis * (kvl::dot(axis, a) - kvl::dot(axis, b));
                }
                if (!any_above(a) || !any_above(b))
                    continue;
                // A straight chain below the joint with its end on the line to
                // the target (within a milliradian) but beyond it: no turn
                // towards the target can fold it. Bend it so that the end comes
                // level with the target along the line, about the bone's own
                // axis or one across the line.
                const float reach = (end - p).length();
                const float wanted = (target - p).length();
                kvl::Vector3 m;
                float theta = 0.0f;
                if (kvl::dot(a, b) > 0.9999995f && reach - wanted > 0.001f && straight_below(i, reach)) {
                    m = s.has_axis ? ik::normalise0(axis) : across(_chain.world(i), a);
                    theta = std::acos(std::clamp(wanted / reach, -1.0f, 1.0f));
                } else if (any_above(a - b)) {
                    // Opposite directions turn by pi about from_to's perpendicular axis.
                    m = ik::turning_axis(a, b);
                    theta = std::acos(std::clamp(kvl::dot(a, b), -1.0f, 1.0f));
                } else {
                    continue;
                }
                theta = std::min(theta, s.max_rotate) * iteration_share(s.rotate, w, n);
                if (m.length() == 0.0f || theta == 0.0f)
                    continue;
                turn_from(i, p, kvl::GQuat::from_axis_angle(m, theta));
            }
        }
    }
}

void IKModifierInstance::rotation_solve(const kvl::GQuat& target) {
    const int32_t n = _definition->_iterations;
    const float w = _weight;
    for (int32_t iteration = 0; iteration < n; ++iteration) {
        for (int32_t i = 0; i <= _last; ++i) {
            const IKModifier::Bone& s = _settings[static_cast<size_t>(i)];
            if (s.index == -1 || !(s.rotate > 0.0f))
                continue;
            const kvl::GQuat current = ik::rotation_of(_chain.world(_last));
            kvl::GQuat goal = target;
            if (s.has_axis)
                goal = ik::constrain_to_axis(goal, current, ik::axis_in(_chain.world(i), s.axis));
            const float t = iteration_share(s.rotate, w, n);
            const kvl::GQuat q = t == 1.0f ? goal : kvl::GQuat::slerp(current, goal, t);
            // The end rotation read from a matrix may be either sign; the
            // turn is taken the short way round, so a clamp cuts it, not
            // sends it the other way.
            kvl::GQuat turn = q * current.invert();
            if (turn.w < 0.0f)
                turn = -turn;
            kvl::Vector3 u;
            float phi = 0.0f;
            turn.to_axis_angle(u, phi);
            phi = std::clamp(phi, -s.max_rotate, s.max_rotate);
            turn_from(i, _chain.world(i).translation(), kvl::GQuat::from_axis_angle(u, phi));
        }
    }
}

void IKModifierInstance::end_rotation_solve(const kvl::GQuat& target) {
    int32_t k = -1;
    for (int32_t i = 0; i <= _last; ++i)
        if (_settings[static_cast<size_t>(i)].index != -1)
            k = i;
    if (k == -1)
        return;
    const IKModifier::Bone& s = _settings[static_cast<size_t>(k)];
    const kvl::GQuat current = ik::rotation_of(_chain.world(_last));
    kvl::GQuat goal = target;
    if (s.has_axis)
        goal = ik::constrain_to_axis(goal, current, ik::axis_in(_chain.world(k), s.axis));
    const float w = _weight;
    const kvl::GQuat q = w == 1.0f ? goal : kvl::GQuat::slerp(current, goal, w);
    turn_from(k, _chain.world(k).translation(), q * current.invert());
}

void IKModifierInstance::write_back(std::vector<PoseEntry>& pose) {
    bool writing = false;
    for (int32_t i = 0; i <= _last; ++i) {
        const IKModifier::Bone& s = _settings[static_cast<size_t>(i)];
        if (s.index == -1)
            continue;
        writing = writing || s.translate > 0.0f || s.rotate > 0.0f;
        if (writing)
            _chain.write_local(i, pose);
    }
}

} // namespace animation
