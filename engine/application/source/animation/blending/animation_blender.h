#pragma once
// The blender mixes everything that plays on one scene model into a pose:
// one position and rotation per bone. Animations play in numbered layers; a
// higher layer takes its share first and the lower ones fill what remains.
// Each frame it advances the animations, blends every bone, moves its root
// through the alignment bone, then lets modifier instances correct the pose.
#include "animation/blending/blend_layer.h"
#include "animation/blending/pose_entry.h"

#include "korvelx/utility/maths/matrix4.h"

#include <memory>
#include <vector>

namespace animation {

class AnimatableSet;
class AnimationBase;
class CutScene;
class Modifier;
class ModifierInstance;
class Trigger;

class AnimationBlender {
public:
    explicit AnimationBlender(const AnimatableSet* animatable_set);
    AnimationBlender(const AnimationBlender&) = delete;
    AnimationBlender& operator=(const AnimationBlender&) = delete;
    ~AnimationBlender();

    // The layer of that index, made (with every layer below) when missing.
    BlendLayer& layer(int32_t index);
    // Starts the animation on the layer; the blender holds its own
    // reference. Answers the play handle.
    int32_t play(int32_t layer, AnimationBase* animation, float blend_time, float weight, float start_time);
    void stop_layer(int32_t layer, float blend_time);

    void update(float step);
    void add_pending_time(float step) { _pending_time += step; }
    // True when delayed instances wait for the delayed pass.
    bool update_modifiers(float step);
    void update_delayed_modifiers(float step);
    void add_pending_modifier_time(float step) { _pending_modifier_time += step; }
    void add_modifier(ModifierInstance* instance, float blend_time, bool allow_duplicates);
    void blend_out_modifier(const Modifier* modifier, float blend_time);

    PlayingAnimation* find_animation(int32_t handle) const;
    WeightRamp animation_fade(int32_t handle) const;
    void set_time_fraction(float fraction);
    void set_trigger_target(Trigger* target);
    void attach_cutscene(CutScene* cutscene);
    void detach_cutscene();

    void translate(const kvl::Vector3& offset);
    // Rebases every animation on the root and puts the root bones on it.
    void apply_root();
    // Moves the root to the blended alignment pose while something plays.
    void sync_root();

    // Blends first while the pose was never valid.
    kvl::Vector3 bone_position(int32_t index);
    kvl::GQuat bone_rotation(int32_t index);

    bool root_blending() const { return _root_blending; }
    void set_root_blending(bool on) { _root_blending = on; }
    bool instant_blending(int32_t index) const { return _instant_blending[static_cast<size_t>(index)]; }
    void set_instant_blending(int32_t index, bool on) { _instant_blending[static_cast<size_t>(index)] = on; }

    // Drops the modifier instances and every playing animation; the layers
    // and the root stay.
    void clear();

    const AnimatableSet* animatable_set() const { return _animatable_set; }
    const kvl::Matrix4& root() const { return _root; }
    void set_root(const kvl::Matrix4& root) { _root = root; }
    std::vector<PoseEntry>& pose() { return _pose; }
    const std::vector<PoseEntry>& pose() const { return _pose; }
    const std::vector<std::unique_ptr<BlendLayer>>& layers() const { return _layers; }
    const std::vector<ModifierInstance*>& modifiers() const { return _modifiers; }
    bool pose_valid() const { return _pose_valid; }
    float pending_time() const { return _pending_time; }
    float pending_modifier_time() const { return _pending_modifier_time; }
    CutScene* cutscene() const { return _cutscene; }
    Trigger* trigger_target() const { return _trigger_target; }

private:
    void blend_entry(int32_t i, PoseEntry& entry) const;
    void blend_entry_instant(int32_t i, PoseEntry& entry) const;
    void blend_root_entry(int32_t i, PoseEntry& entry) const;
    bool anything_playing() const;
    void root_from_alignment_entry();

    const AnimatableSet* _animatable_set;
    std::vector<std::unique_ptr<BlendLayer>> _layers;
    // The animator's maker sets it; the identity until then.
    kvl::Matrix4 _root = kvl::Matrix4::identity();
    int32_t _next_handle = 0;
    std::vector<PoseEntry> _pose;
    std::vector<bool> _instant_blending;
    bool _pose_valid = false;
    std::vector<ModifierInstance*> _modifiers;
    Trigger* _trigger_target = nullptr;
    float _pending_time = 0.0f;
    float _pending_modifier_time = 0.0f;
    bool _root_blending = true;
    CutScene* _cutscene = nullptr;
};

} // namespace animation
