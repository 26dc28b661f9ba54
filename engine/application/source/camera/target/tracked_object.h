#pragma once
// What a target camera follows: a script value (a scene object, a unit or a
// Vector3) held weakly, and the transform it had when last read, which
// stands in while the value gives none.
#include "korvelx/script/binding/variant.h"
#include "korvelx/utility/maths/matrix4.h"

namespace target_camera {

class TrackedObject {
public:
    TrackedObject() = default;
    explicit TrackedObject(const kvl::Variant& value) : _value(value) {}

    const kvl::Variant& value() const { return _value; }
    void set_value(const kvl::Variant& value) { _value = value; }

    // A live scene object or unit, or a Vector3.
    bool has_transform() const;
    // The value's transform, kept as the cache: a scene object's world
    // matrix, a unit's transform, or for a Vector3 the cache moved there
    // (its rotation kept). Anything else is reported and the cache stays.
    const kvl::Matrix4& transform();

private:
    kvl::Variant _value;
    kvl::Matrix4 _cached = kvl::Matrix4::identity();
};

} // namespace target_camera
