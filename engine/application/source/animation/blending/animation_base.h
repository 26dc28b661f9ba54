#pragma once
// What the blender plays: for each bone of an animatable set, a position and
// a rotation at a time, with a length, per-bone weights, the motion of one
// loop and trigger data. Holders count their references; the last one to
// let go runs release().
#include "korvelx/collections/idstring.h"
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/maths/vector3.h"

#include <cstdint>

class BlobImage;

namespace animation {

class AnimatableSet;
class TriggerList;

class AnimationBase {
public:
    AnimationBase() = default;
    AnimationBase(const AnimationBase&) = delete;
    AnimationBase& operator=(const AnimationBase&) = delete;
    virtual ~AnimationBase() = default;

    void add_reference() { ++_references; }
    // The last reference runs release(), which may delete this object.
    void remove_reference() {
        if (--_references == 0)
            release();
    }
    int32_t references() const { return _references; }

    virtual void release() = 0;
    virtual const AnimatableSet* animatable_set() const = 0;
    virtual kvl::idstring name() const = 0;
    virtual void position(kvl::Vector3& out, int32_t index, float time) const = 0;
    virtual void rotation(kvl::GQuat& out, int32_t index, float time) const = 0;
    virtual bool has_track(int32_t index) const = 0;
    virtual float bone_weight(int32_t index) const { (void)index; return 1.0f; }
    virtual float length() const = 0;
    virtual kvl::Matrix4 loop_displacement() const { return kvl::Matrix4::identity(); }
    virtual bool is_static(int32_t index) const { (void)index; return false; }
    virtual bool has_keys() const { return false; }
    // A shared empty list by default.
    virtual const TriggerList& keys() const;
    virtual bool has_beats() const { return false; }
    virtual bool has_trigger_events() const { return false; }
    // The image whose beat and trigger tables hold the events, or null.
    virtual const BlobImage* beat_events() const { return nullptr; }
    virtual const BlobImage* trigger_events() const { return nullptr; }

private:
    int32_t _references = 0;
};

} // namespace animation
