#include "animation/definitions/animation.h"

#include "animation/data/animation_cache.h"
#include "animation/definitions/animatable_set.h"
#include "animation/definitions/animation_set.h"

namespace animation_detail {

const animation::TriggerList no_trigger_keys;

} // namespace animation_detail

namespace animation {

const TriggerList& AnimationBase::keys() const { return animation_detail::no_trigger_keys; }

Animation::Animation(AnimationSetEntry& entry)
    : _entry(&entry), _name(entry.name()), _animatable_set(entry.animatable_set()) {
    _blob = AnimationCache::instance()->use(entry.file());
    bind_tracks();
    if (!entry.blend_set().empty() && _animatable_set)
        _bone_weights = _animatable_set->blend_set(entry.blend_set());
}

Animation::~Animation() {
    if (AnimationCache* cache = kvl::Singleton<AnimationCache>::instance())
        cache->unuse(_blob);
}

const BlobImage* Animation::image() const { return _blob->blob(); }

void Animation::bind_tracks() {
    const BlobImage& blob = *image();
    const int32_t count = _animatable_set ? _animatable_set->count() : 0;
    _bones.assign(static_cast<size_t>(count), -1);
    _position_tracks.assign(static_cast<size_t>(count), PositionTrackView{});
    _rotation_tracks.assign(static_cast<size_t>(count), RotationTrackView{});
    for (int32_t i = 0; i < count; ++i) {
        const int32_t bone = blob.find_bone(_animatable_set->name(i).c_str());
        _bones[static_cast<size_t>(i)] = bone;
        if (bone < 0)
            continue;
        _position_tracks[static_cast<size_t>(i)] = blob.position_track(static_cast<uint32_t>(bone));
        _rotation_tracks[static_cast<size_t>(i)] = blob.rotation_track(static_cast<uint32_t>(bone));
    }
    // The motion of the alignment bone over one cycle: inverse(M0) * M1.
    _loop_displacement = kvl::Matrix4::identity();
    const int32_t alignment = _animatable_set ? _animatable_set->alignment() : -1;
    if (alignment >= 0 && has_track(alignment)) {
        kvl::Vector3 p0, p1;
        kvl::GQuat r0, r1;
        position(p0, alignment, 0.0f);
        position(p1, alignment, length());
        rotation(r0, alignment, 0.0f);
        rotation(r1, alignment, length());
        kvl::Matrix4 m0 = kvl::Matrix4::from_rotation_position(r0, p0);
        m0.invert();
        _loop_displacement = m0 * kvl::Matrix4::from_rotation_position(r1, p1);
    }
}

void Animation::release() {
    if (_entry)
        _entry->clear_animation();
    delete this;
}

void Animation::position(kvl::Vector3& out, int32_t index, float time) const {
    out = kvl::Vector3(0.0f, 0.0f, 0.0f);
    if (has_track(index))
        _position_tracks[static_cast<size_t>(index)].evaluate(out, time);
}

void Animation::rotation(kvl::GQuat& out, int32_t index, float time) const {
    out = kvl::GQuat(0.0f, 0.0f, 0.0f, 1.0f);
    if (has_track(index))
        _rotation_tracks[static_cast<size_t>(index)].evaluate(out, time);
}

bool Animation::has_track(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < _bones.size() && _bones[static_cast<size_t>(index)] >= 0;
}

float Animation::bone_weight(int32_t index) const {
    if (_bone_weights == nullptr)
        return 1.0f;
    return index >= 0 && index < static_cast<int32_t>(_bone_weights->weights().size()) ? _bone_weights->weight(index)
                                                                                        : 0.0f;
}

float Animation::length() const { return image()->length(); }

bool Animation::is_static(int32_t index) const {
    return has_track(index) && _position_tracks[static_cast<size_t>(index)].is_constant() &&
           _rotation_tracks[static_cast<size_t>(index)].count == 1;
}

bool Animation::has_keys() const { return _entry && _entry->keys() != nullptr; }

const TriggerList& Animation::keys() const {
    if (_entry && _entry->keys())
        return *_entry->keys();
    return AnimationBase::keys();
}

} // namespace animation
