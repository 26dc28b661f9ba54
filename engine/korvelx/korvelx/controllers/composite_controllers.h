#pragma once
// Controllers that switch between whole controllers at key times: the key
// bracketing the time names the controller, which is then evaluated at the
// caller's time (not the wrapped time of a looping track). The value steps at
// each key as a step controller does. A key without a controller, like an
// empty track, leaves the output as it was.
#include "korvelx/controllers/controller.h"

#include <cstdint>
#include <vector>

namespace kvl {

// A key track whose keys name controllers: the same flags, range, bracket
// search and cached bracket as the value tracks, with the lower key as its
// answer. Its record keys are 8 bytes: f32 time, u32 reference id.
template <class C>
class CompositeTrack {
public:
    struct Key {
        float time = 0.0f;
        C* controller = nullptr;
    };

    float start = 0.0f;
    float end = 0.0f;
    bool loop = false;

    // The lower key of the bracket of t, or null when the track yields nothing.
    const Key* find_lower(float t);

    // Appends a key; keys must come in ascending time order.
    void add_key(float time, C* controller);

    void load(Archive& archive, ReferenceMap& references);
    void save(Archive& archive, CloneMapping& references) const;

    bool empty() const { return _empty; }
    const std::vector<Key>& keys() const { return _keys; }

private:
    const Key* hold(uint32_t lower, uint32_t upper);

    bool _empty = true;
    int32_t _cached_lower = -1;
    int32_t _cached_upper = -1;
    std::vector<Key> _keys;
};

template <class Interface, uint32_t ID>
class CompositeController : public Interface {
public:
    static constexpr uint32_t TYPE_ID = ID;
    using Value = typename Interface::ValueType;

    bool is_a(uint32_t id) const override { return id == ID || Interface::is_a(id); }
    uint32_t type_id() const override { return ID; }

    float start_time() const override { return track.start; }
    float end_time() const override { return track.end; }
    bool is_looping() const override { return track.loop; }

    void evaluate(const float& time, Value& value) override {
        const auto* key = track.find_lower(time);
        if (key && key->controller)
            key->controller->evaluate(time, value);
    }

    void load(Archive& archive, ReferenceMap& references) override {
        Interface::load(archive, references);
        track.load(archive, references);
    }
    void save(Archive& archive, CloneMapping& references) override {
        Interface::save(archive, references);
        track.save(archive, references);
    }

    CompositeTrack<Interface> track;
};

class CompositeVector3Controller final : public CompositeController<Vector3Controller, 0xDD41D329> {};

// Its matrix is that of its quaternion, as for keyed rotations.
class CompositeRotationController final : public CompositeController<RotationController, 0x95BB08F7> {};

extern template class CompositeTrack<Vector3Controller>;
extern template class CompositeTrack<RotationController>;

} // namespace kvl
