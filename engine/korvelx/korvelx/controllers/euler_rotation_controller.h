#pragma once
// A rotation from three Euler angles given by float controllers: about x by
// the first, then about y by the second, then about z by the third. It yields
// nothing unless all three controllers are present.
#include "korvelx/controllers/controller.h"

namespace kvl {

class EulerRotationController final : public RotationController {
public:
    static constexpr uint32_t TYPE_ID = 0x033606E8;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || RotationController::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }

    float start_time() const override;
    float end_time() const override;
    void evaluate(const float& time, GQuat& value) override;
    void evaluate_matrix(const float& time, Matrix4& matrix) override;

    // The record: three u32 reference ids in angle order (0 = none).
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, CloneMapping& references) override;

    FloatController* first = nullptr;
    FloatController* second = nullptr;
    FloatController* third = nullptr;
};

} // namespace kvl
