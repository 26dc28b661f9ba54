#pragma once
// Controller: a persistent object that gives a value for a time. Each value
// type has its interface (TController on the type and the interface's id);
// animatable objects hold one controller per channel and ask it each frame.
// A controller without a value for the time leaves the output as it was, so
// callers fill it with their default first.
#include "korvelx/objects/persistent_object.h"
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/maths/vector2.h"
#include "korvelx/utility/maths/vector3.h"

#include <cstdint>
#include <vector>

namespace kvl {

class Object3D;

class Controller : public PersistentObject {
public:
    static constexpr uint32_t TYPE_ID = 0x7A136AF5;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || PersistentObject::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }

    virtual float start_time() const { return 0.0f; }
    virtual float end_time() const { return 0.0f; }
    virtual bool is_looping() const { return false; }
    // A controller whose value does not depend on the time says so: its
    // owner then does not read the clock for it, which takes the clock's lock.
    virtual bool reads_time() const { return true; }
    // Controllers that read other objects' transforms append those objects,
    // so that their owners update after them.
    virtual void collect_dependencies(std::vector<Object3D*>& objects) { (void)objects; }
};

template <class T, uint32_t ID>
class TController : public Controller {
public:
    static constexpr uint32_t TYPE_ID = ID;
    using ValueType = T;

    bool is_a(uint32_t id) const override { return id == ID || Controller::is_a(id); }

    virtual void evaluate(const float& time, T& value) = 0;
};

class FloatController : public TController<float, 1895911782> {};
class Vector2Controller : public TController<Vector2, 2021477611> {};
class Vector3Controller : public TController<Vector3, 520177156> {};
class RotationController : public TController<GQuat, 1447983633> {
public:
    // The rotation matrix of the value at the time (translation zero). A
    // controller without a value gives the identity.
    virtual void evaluate_matrix(const float& time, Matrix4& matrix) {
        GQuat rotation;
        evaluate(time, rotation);
        matrix = rotation.to_matrix();
    }
};

} // namespace kvl
