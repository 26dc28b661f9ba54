#pragma once
// Controllers of one stored value, whatever the time.
#include "korvelx/controllers/controller.h"

namespace kvl {

class ConstFloatController final : public FloatController {
public:
    static constexpr uint32_t TYPE_ID = 0x2060697E;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || FloatController::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }
    void evaluate(const float&, float& out) override { out = value; }
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, CloneMapping& references) override;

    float value = 0.0f;
};

class ConstVector3Controller final : public Vector3Controller {
public:
    static constexpr uint32_t TYPE_ID = 0x5B0168D0;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || Vector3Controller::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }
    void evaluate(const float&, Vector3& out) override { out = value; }
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, CloneMapping& references) override;

    Vector3 value;
};

class ConstRotationController final : public RotationController {
public:
    static constexpr uint32_t TYPE_ID = 0x2E540F3C;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || RotationController::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }
    void evaluate(const float&, GQuat& out) override { out = value; }
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, CloneMapping& references) override;

    GQuat value;
};

} // namespace kvl
