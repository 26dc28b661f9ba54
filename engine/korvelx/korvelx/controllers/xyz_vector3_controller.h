#pragma once
// A vector from three float controllers, one per component. A component
// without a controller keeps what the caller put there; the result must be
// finite in every component.
#include "korvelx/controllers/controller.h"

namespace kvl {

class XYZVector3Controller final : public Vector3Controller {
public:
    static constexpr uint32_t TYPE_ID = 0x33DA0FC4;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || Vector3Controller::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }

    // The earliest start and latest end of the present controllers; 0 without any.
    float start_time() const override;
    float end_time() const override;
    void evaluate(const float& time, Vector3& value) override;

    // The record: three u32 reference ids, x, y, z (0 = none).
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, CloneMapping& references) override;

    FloatController* x = nullptr;
    FloatController* y = nullptr;
    FloatController* z = nullptr;
};

} // namespace kvl
