#include "animation/blending/animation_blender.h"

#include "animation/blending/animation_base.h"
#include "animation/blending/blend_accumulators.h"
#include "animation/cutscene/cut_scene.h"
#include "animation/definitions/animatable_set.h"
#include "animation/modifiers/modifier.h"

#include "korvelx/utility/error.h"

#include <algorithm>

namespace {
namespace blender_detail {

constexpr float least_share = 0.0001f;
// Where the blender's checks say they failed.
constexpr const char* source_path = "engine/application/source/animation/animationblender";

void blender_check(bool ok, int line, const char* expression, const char* message) {
    if (!ok)
        kvl::throw_check_failure(source_path, line, expression, message);
}

kvl::Matrix4 matrix_of(const kvl::GQuat& rotation, const kvl::Vector3& position) {
    return kvl::Matrix4::from_rotation_position(rotation, position);
}

// Layers from the top down, each taking its weight's share of what the
// layers above left; the entry changes only when some layer gave both parts.
template <class Usable, class Weight, class Pose>
void blend_layers_into(const std::vector<std::unique_ptr<animation::BlendLayer>>& layers, int32_t i,
                       animation::PoseEntry& entry, Usable usable, Weight weight, Pose pose) {
    float remaining = 1.0f;
    animation::PositionAccumulator positions;
    animation::RotationAccumulator rotations;
    for (auto it = layers.rbegin(); it != layers.rend() && remaining > least_share; ++it) {
        const animation::BlendLayer& layer = **it;
        if (!usable(layer))
            continue;
        const float c = weight(layer, i) * remaining;
        if (c <= least_share)
            continue;
        kvl::Vector3 p;
        kvl::GQuat q;
        if (pose(layer, i, p, q)) {
            positions.add(p, c);
            rotations.add(q, c);
            remaining -= c;
        }
    }
    if (positions.total != 0.0f && rotations.found) {
        entry.position = positions.position;
        entry.rotation = rotations.result();
        entry.changed = 1;
    }
}

} // namespace blender_detail
} // namespace

namespace animation {

AnimationBlender::AnimationBlender(const AnimatableSet* animatable_set)
    : _animatable_set(animatable_set), _pose(static_cast<size_t>(animatable_set->count())),
      _instant_blending(static_cast<size_t>(animatable_set->count()), false) {}

AnimationBlender::~AnimationBlender() {
    // The cut scene must not sample a blender that is gone.
    if (_cutscene)
        _cutscene->drop_binding(this);
    clear();
    _layers.clear();
}

BlendLayer& AnimationBlender::layer(int32_t index) {
    while (static_cast<int32_t>(_layers.size()) <= index)
        _layers.push_back(std::make_unique<BlendLayer>());
    return *_layers[static_cast<size_t>(index)];
}

int32_t AnimationBlender::play(int32_t layer_index, AnimationBase* animation, float blend_time, float weight,
                               float start_time) {
    const int32_t handle = ++_next_handle;
    auto playing = std::make_unique<PlayingAnimation>(handle, animation, blend_time, weight, _trigger_target,
                                                      start_time);
    sync_root();
    if (_animatable_set->alignment() >= 0)
        playing->rebase(_root);
    BlendLayer& target = layer(layer_index);
    target._animations.push_back(std::move(playing));
    target._ramp.fade_to(1.0f, blend_time);
    return handle;
}

void AnimationBlender::stop_layer(int32_t layer_index, float blend_time) { layer(layer_index).fade_out(blend_time); }

bool AnimationBlender::anything_playing() const {
    for (const auto& each : _layers)
        if (!each->_animations.empty())
            return true;
    return false;
}

void AnimationBlender::blend_entry(int32_t i, PoseEntry& entry) const {
    blender_detail::blend_layers_into(
        _layers, i, entry,
        [](const BlendLayer& layer) { return layer._sum_weight != 0.0f && layer._ramp._weight != 0.0f; },
        [](const BlendLayer& layer, int32_t at) { return layer.weight(at); },
        [](const BlendLayer& layer, int32_t at, kvl::Vector3& p, kvl::GQuat& q) { return layer.pose(at, p, q); });
}

// The same blend over the layers' targets: what they will show once their ramps end.
void AnimationBlender::blend_entry_instant(int32_t i, PoseEntry& entry) const {
    blender_detail::blend_layers_into(
        _layers, i, entry,
        [](const BlendLayer& layer) {
            return layer._sum_target_weight != 0.0f && layer._ramp._target_weight != 0.0f;
        },
        [](const BlendLayer& layer, int32_t at) { return layer.target_weight(at); },
        [](const BlendLayer& layer, int32_t at, kvl::Vector3& p, kvl::GQuat& q) {
            return layer.target_pose(at, p, q);
        });
}

void AnimationBlender::blend_root_entry(int32_t i, PoseEntry& entry) const {
    float remaining = 1.0f;
    kvl::Vector3 displacement(0.0f, 0.0f, 0.0f);
    RotationAccumulator rotations;
    for (auto it = _layers.rbegin(); it != _layers.rend() && remaining > blender_detail::least_share; ++it) {
        const BlendLayer& layer = **it;
        if (layer._sum_scale == 0.0f)
            continue;
        const float c = layer.root_weight(i) * remaining;
        if (c <= blender_detail::least_share)
            continue;
        displacement += layer.root_displacement(i) * c;
        kvl::GQuat q;
        if (layer.root_rotation(i, q)) {
            rotations.add(q, c);
            remaining -= c;
        }
    }
    if (rotations.found) {
        entry.position = _root.translation() + displacement;
        entry.rotation = rotations.result();
        entry.changed = 1;
    }
}

void AnimationBlender::root_from_alignment_entry() {
    const PoseEntry& entry = _pose[static_cast<size_t>(_animatable_set->alignment())];
    _root = blender_detail::matrix_of(entry.rotation, entry.position);
    apply_root();
}

void AnimationBlender::update(float step) {
    if (_cutscene) {
        // The cut scene writes the pose; the layers wait, not advanced.
        _cutscene->sample(*this, _pose);
        _pose_valid = true;
    } else {
        const float t = _pending_time + step;
        _pending_time = 0.0f;
        for (auto& each : _layers)
            each->update(t);
        const kvl::GQuat root_rotation = kvl::GQuat::from_matrix(_root);
        for (int32_t i = 0; i < static_cast<int32_t>(_pose.size()); ++i) {
            PoseEntry& entry = _pose[static_cast<size_t>(i)];
            entry.changed = 0;
            const bool root = _animatable_set->root(i);
            if (entry.animated) {
                if (!_root_blending && root)
                    blend_root_entry(i, entry);
                else if (_instant_blending[static_cast<size_t>(i)])
                    blend_entry_instant(i, entry);
                else
                    blend_entry(i, entry);
            }
            if (root && !entry.changed) {
                entry.changed = 1;
                entry.position = _root.translation();
                entry.rotation = root_rotation;
            }
        }
        if (anything_playing())
            _pose_valid = true;
    }
    const int32_t alignment = _animatable_set->alignment();
    if (alignment >= 0 && _pose[static_cast<size_t>(alignment)].changed)
        root_from_alignment_entry();
}

void AnimationBlender::apply_root() {
    if (_animatable_set->alignment() >= 0)
        for (auto& layer : _layers)
            for (auto& each : layer->_animations)
                each->rebase(_root);
    const kvl::GQuat rotation = kvl::GQuat::from_matrix(_root);
    for (int32_t i = 0; i < static_cast<int32_t>(_pose.size()); ++i)
        if (_animatable_set->root(i)) {
            _pose[static_cast<size_t>(i)].rotation = rotation;
            _pose[static_cast<size_t>(i)].position = _root.translation();
        }
}

void AnimationBlender::sync_root() {
    const int32_t alignment = _animatable_set->alignment();
    if (alignment < 0 || !anything_playing())
        return;
    PoseEntry value;
    value.position = _root.translation();
    value.rotation = kvl::GQuat::from_matrix(_root);
    blend_entry(alignment, value);
    _root = blender_detail::matrix_of(value.rotation, value.position);
}

void AnimationBlender::translate(const kvl::Vector3& offset) {
    for (auto& layer : _layers)
        for (auto& each : layer->_animations)
            each->_reference.set_row(3, each->_reference.translation() + offset);
    for (int32_t i = 0; i < static_cast<int32_t>(_pose.size()); ++i)
        if (_animatable_set->root(i))
            _pose[static_cast<size_t>(i)].position += offset;
    _root.set_row(3, _root.translation() + offset);
}

kvl::Vector3 AnimationBlender::bone_position(int32_t index) {
    if (!_pose_valid)
        update(0.0f);
    return _pose[static_cast<size_t>(index)].position;
}

kvl::GQuat AnimationBlender::bone_rotation(int32_t index) {
    if (!_pose_valid)
        update(0.0f);
    return _pose[static_cast<size_t>(index)].rotation;
}

void AnimationBlender::add_modifier(ModifierInstance* m, float blend_time, bool allow_duplicates) {
    blender_detail::blender_check(m != nullptr, __LINE__, "m", "Animation blender modifier is null");
    m->blend_in(blend_time);
    // Instances of one definition share its order: a listed one comes before
    // the first later-ordered instance, so the walk meets it first.
    auto at = _modifiers.begin();
    for (; at != _modifiers.end(); ++at) {
        if (!allow_duplicates && (*at)->_modifier == m->_modifier) {
            (*at)->blend_in(blend_time);
            m->on_removed();
            return;
        }
        if ((*at)->_modifier->_order > m->_modifier->_order)
            break;
    }
    _modifiers.insert(at, m);
}

void AnimationBlender::blend_out_modifier(const Modifier* modifier, float blend_time) {
    for (ModifierInstance* each : _modifiers)
        if (each->_modifier == modifier)
            each->blend_out(blend_time);
}

bool AnimationBlender::update_modifiers(float step) {
    const float t = step + _pending_modifier_time;
    _pending_modifier_time = 0.0f;
    for (auto it = _modifiers.begin(); it != _modifiers.end();) {
        blender_detail::blender_check(*it != nullptr, __LINE__, "*it != 0", "Animation blender modifier is null");
        if ((*it)->is_finished()) {
            ModifierInstance* gone = *it;
            it = _modifiers.erase(it);
            gone->on_removed();
        } else {
            ++it;
        }
    }
    const int32_t alignment = _animatable_set->alignment();
    PoseEntry before;
    if (alignment >= 0)
        before = _pose[static_cast<size_t>(alignment)];
    bool delayed = false;
    for (ModifierInstance* each : _modifiers) {
        if (each->is_delayed())
            delayed = true;
        else
            each->prepare(_pose);
    }
    for (ModifierInstance* each : _modifiers)
        if (!each->is_delayed()) {
            each->update_blend(t);
            each->apply(_pose);
        }
    if (alignment >= 0) {
        const PoseEntry& now = _pose[static_cast<size_t>(alignment)];
        const bool moved = now.position != before.position || now.rotation != before.rotation;
        if (moved && now.changed)
            root_from_alignment_entry();
    }
    return delayed;
}

void AnimationBlender::update_delayed_modifiers(float step) {
    for (ModifierInstance* each : _modifiers)
        if (each->is_delayed())
            each->prepare(_pose);
    for (ModifierInstance* each : _modifiers)
        if (each->is_delayed()) {
            each->update_blend(step);
            each->apply(_pose);
        }
}

PlayingAnimation* AnimationBlender::find_animation(int32_t handle) const {
    for (const auto& layer : _layers)
        for (const auto& each : layer->_animations)
            if (each->_handle == handle)
                return each.get();
    return nullptr;
}

WeightRamp AnimationBlender::animation_fade(int32_t handle) const {
    if (const PlayingAnimation* found = find_animation(handle))
        return found->_weight_ramp;
    return WeightRamp{1, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
}

void AnimationBlender::set_time_fraction(float fraction) {
    for (auto& layer : _layers)
        for (auto& each : layer->_animations)
            each->_time = fraction * each->_animation->length();
}

void AnimationBlender::set_trigger_target(Trigger* target) {
    _trigger_target = target;
    for (auto& layer : _layers)
        for (auto& each : layer->_animations)
            each->_trigger_target = target;
}

void AnimationBlender::attach_cutscene(CutScene* cutscene) {
    blender_detail::blender_check(_cutscene == nullptr, __LINE__, "_cutscene==0", "Can not play more than one cutscene.");
    _cutscene = cutscene;
}

void AnimationBlender::detach_cutscene() {
    blender_detail::blender_check(_cutscene != nullptr, __LINE__, "_cutscene!=0", "No cutscene is playing.");
    _cutscene = nullptr;
}

void AnimationBlender::clear() {
    std::vector<ModifierInstance*> modifiers;
    modifiers.swap(_modifiers);
    for (ModifierInstance* each : modifiers)
        each->on_removed();
    for (auto& layer : _layers)
        layer->clear();
}

} // namespace animation
