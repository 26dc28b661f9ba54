#pragma once
// The keyed controllers: a key track right after the persistent-object header,
// and one way of turning the bracket of a time into a value (step, linear,
// slerp, Bezier, spherical Bezier). A track without keys yields nothing.
#include "korvelx/controllers/controller.h"
#include "korvelx/controllers/interpolation.h"
#include "korvelx/controllers/key_track.h"

namespace kvl {

// The lower key's value: a step holds until the next key's time has passed.
struct StepEvaluation {
    template <typename V>
    static V apply(const V& lower, const V&, float, float) {
        return lower;
    }
};

struct LinearEvaluation {
    static float apply(float lower, float upper, float u, float) { return lerp(lower, upper, u); }
    static Vector3 apply(const Vector3& lower, const Vector3& upper, float u, float) { return lerp(lower, upper, u); }
    static GQuat apply(const GQuat& lower, const GQuat& upper, float u, float) { return slerp(lower, upper, u); }
};

struct BezierEvaluation {
    template <typename V>
    static V apply(const BezierValue<V>& lower, const BezierValue<V>& upper, float u, float interval) {
        return bezier(lower, upper, u, interval);
    }
    static GQuat apply(const BezierValue<GQuat>& lower, const BezierValue<GQuat>& upper, float u, float) {
        return spherical_bezier(lower, upper, u);
    }
};

template <class Interface, uint32_t ID, class K, class Evaluation>
class KeyedController : public Interface {
public:
    static constexpr uint32_t TYPE_ID = ID;
    using Value = typename Interface::ValueType;
    using KeyValue = typename KeyTrack<K>::Value;

    bool is_a(uint32_t id) const override { return id == ID || Interface::is_a(id); }
    uint32_t type_id() const override { return ID; }

    float start_time() const override { return track.start; }
    float end_time() const override { return track.end; }
    bool is_looping() const override { return track.loop; }

    void evaluate(const float& time, Value& value) override {
        KeyValue lower;
        KeyValue upper;
        float fraction = 0.0f;
        float interval = 0.0f;
        if (track.find_keys(time, lower, upper, &fraction, &interval))
            value = Evaluation::apply(lower, upper, fraction, interval);
    }

    // For tracks built at run time (the particle system's step tracks).
    void set_key(float time, const KeyValue& value) { track.set_key(time, value); }

    void load(Archive& archive, ReferenceMap& references) override {
        PersistentObject::load(archive, references);
        track.load(archive);
    }
    void save(Archive& archive, CloneMapping& references) override {
        PersistentObject::save(archive, references);
        track.save(archive);
    }

    KeyTrack<K> track;
};

class StepFloatController final : public KeyedController<FloatController, 0x6DA951B2, FloatKey, StepEvaluation> {};
class LinearFloatController final
    : public KeyedController<FloatController, 0x76BF5B66, FloatKey, LinearEvaluation> {};
class BezierFloatController final
    : public KeyedController<FloatController, 0x29743550, BezierFloatKey, BezierEvaluation> {};
// Not made by the factory: particle operators build these through set_key.
class StepVector2Controller final
    : public KeyedController<Vector2Controller, 0x49B17EFB, Vector2Key, StepEvaluation> {};
class StepVector3Controller final
    : public KeyedController<Vector3Controller, 0x544E238F, Vector3Key, StepEvaluation> {};
class LinearVector3Controller final
    : public KeyedController<Vector3Controller, 0x26A5128C, Vector3Key, LinearEvaluation> {};
class BezierVector3Controller final
    : public KeyedController<Vector3Controller, 0x28DB639A, BezierVector3Key, BezierEvaluation> {};
// Its type id is small, unlike every other; object files carry 8369009.
class QuatStepRotationController final
    : public KeyedController<RotationController, 0x007FB371, QuatKey, StepEvaluation> {};
class QuatLinearRotationController final
    : public KeyedController<RotationController, 0x648A206C, QuatKey, LinearEvaluation> {};
class QuatBezRotationController final
    : public KeyedController<RotationController, 0x197345A5, BezierQuatKey, BezierEvaluation> {};

} // namespace kvl
