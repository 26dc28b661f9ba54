#pragma once
// An animation of an animation-set entry: the keyframe tracks of the entry's
// file bound to the bones of its animatable set by name.
#include "animation/blending/animation_base.h"
#include "animation/data/blob_image.h"

#include <vector>

namespace animation {

class AnimationSetEntry;
class BlendSet;
class CachedAnimation;

class Animation final : public AnimationBase {
public:
    // Takes a use of the entry's file from the animation cache (which must
    // have preloaded it) and binds its tracks.
    explicit Animation(AnimationSetEntry& entry);
    ~Animation() override;

    // Lets go of the entry (which caches this animation) before it is destroyed.
    void detach_entry() { _entry = nullptr; }
    // Binds the tracks of the resident image again.
    void bind_tracks();

    void release() override;
    const AnimatableSet* animatable_set() const override { return _animatable_set; }
    kvl::idstring name() const override { return _name; }
    // A bone without tracks answers the rest values: zero and the identity.
    void position(kvl::Vector3& out, int32_t index, float time) const override;
    void rotation(kvl::GQuat& out, int32_t index, float time) const override;
    bool has_track(int32_t index) const override;
    float bone_weight(int32_t index) const override;
    float length() const override;
    kvl::Matrix4 loop_displacement() const override { return _loop_displacement; }
    bool is_static(int32_t index) const override;
    bool has_keys() const override;
    const TriggerList& keys() const override;
    bool has_beats() const override { return true; }
    bool has_trigger_events() const override { return true; }
    const BlobImage* beat_events() const override { return image(); }
    const BlobImage* trigger_events() const override { return image(); }

    const BlendSet* blend_set() const { return _bone_weights; }

private:
    const BlobImage* image() const;

    AnimationSetEntry* _entry;
    kvl::idstring _name;
    const AnimatableSet* _animatable_set;
    // Per bone: the image's bone carrying its name, or -1.
    std::vector<int32_t> _bones;
    std::vector<PositionTrackView> _position_tracks;
    std::vector<RotationTrackView> _rotation_tracks;
    CachedAnimation* _blob = nullptr;
    const BlendSet* _bone_weights = nullptr;
    kvl::Matrix4 _loop_displacement;
};

} // namespace animation
