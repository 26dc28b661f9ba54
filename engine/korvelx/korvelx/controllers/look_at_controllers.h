#pragma once
// Rotation controllers that turn an object so that one of its axes points at
// a target object. Their value is the local rotation under the object's
// parent that gives the looking world orientation, read from the objects'
// transforms as they stand at the call. Without a target or an object they
// leave the output as it was.
#include "korvelx/controllers/controller.h"

namespace kvl {

// The object's z axis points away from the target, x across the fixed up
// direction; the roll angle (radians) turns x and y about z.
class LookAtRotationController final : public RotationController {
public:
    static constexpr uint32_t TYPE_ID = 0x22126DC0;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || RotationController::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }

    void collect_references(ReferenceCollector& collector) override;
    PersistentObject* clone() override { return new LookAtRotationController(*this); }
    void patch_references(CloneMapping& mapping) override;
    // The record: u32 reference ids of roll, target and object (0 = none).
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, CloneMapping& references) override;

    float start_time() const override { return roll ? roll->start_time() : 0.0f; }
    float end_time() const override { return roll ? roll->end_time() : 0.0f; }
    void collect_dependencies(std::vector<Object3D*>& objects) override { objects.push_back(target); }

    void evaluate(const float& time, GQuat& value) override;
    void evaluate_matrix(const float& time, Matrix4& matrix) override;

    FloatController* roll = nullptr;
    Object3D* target = nullptr;
    Object3D* object = nullptr;
    // Not stored: loaded controllers keep z up.
    Vector3 up{0.0f, 0.0f, 1.0f};
};

// A free choice of look axis and sign, up source and the axis that follows
// the up vector, in the flag bits below.
class LookAtConstrRotationController final : public RotationController {
public:
    static constexpr uint32_t TYPE_ID = 0x679D695B;
    // Bits 0-1: up from x, y or z of up_object's world matrix (of the world
    // without one); 3 is no up vector.
    static constexpr uint32_t UP_SOURCE_MASK = 0x03;
    // Bits 2-3: the look axis x, y or z; 3 turns nothing.
    static constexpr uint32_t LOOK_AXIS_SHIFT = 2;
    // The look axis points away from the target instead of towards it.
    static constexpr uint32_t LOOK_AWAY = 0x10;
    // Bits 5-6: which of the other two axes follows the up vector.
    static constexpr uint32_t UP_AXIS_SHIFT = 5;
    // The up-following axis points against the up vector.
    static constexpr uint32_t UP_DOWNWARDS = 0x80;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || RotationController::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }

    void collect_references(ReferenceCollector& collector) override;
    PersistentObject* clone() override { return new LookAtConstrRotationController(*this); }
    void patch_references(CloneMapping& mapping) override;
    // The record: u32 flags, then u32 reference ids of target, object and up object.
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, CloneMapping& references) override;

    void collect_dependencies(std::vector<Object3D*>& objects) override;

    void evaluate(const float& time, GQuat& value) override;
    void evaluate_matrix(const float& time, Matrix4& matrix) override;

    uint32_t flags = 0;
    Object3D* target = nullptr;
    Object3D* object = nullptr;
    Object3D* up_object = nullptr;
};

} // namespace kvl
