#pragma once
// What scripts and scene models know of any vehicle: an animatable that
// updates every frame after its inputs and before the objects it drives,
// that can be switched on and off, and a script class "VehicleInterface"
// with only the common keys, which every vehicle reference passes.
#include "korvelx/controllers/animation.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/utility/sort_by_dependencies.h"

#include <cstdint>
#include <vector>

namespace kvl {
class Object3D;
}

class VehicleInterface : public kvl::Animatable,
                         public kvl::ScriptReference<VehicleInterface>,
                         public kvl::SortDependencies {
public:
    static constexpr uint32_t TYPE_ID = 0x07654EA0;
    static constexpr uint32_t SCRIPT_REFERENCE_ID = 0x0024AA91;
    static constexpr const char* TYPE_NAME = "VehicleInterface";
    bool is_a(uint32_t id) const override {
        return id == TYPE_ID || id == SCRIPT_REFERENCE_ID || kvl::Animatable::is_a(id);
    }
    uint32_t type_id() const override { return TYPE_ID; }
    using kvl::ScriptReference<VehicleInterface>::push;

    // The frame's update, run from the scene model's update list.
    void apply_controllers() override = 0;
    // What must update before the vehicle.
    virtual void collect_inputs(std::vector<kvl::Animatable*>& list) const = 0;
    // The objects the vehicle places, which update after it.
    virtual void collect_driven(std::vector<kvl::Object3D*>& list) const = 0;
    virtual void activate() = 0;
    virtual void set_active(bool active) = 0;

    // The update order follows the two lists above.
    void collect_sort_dependencies(std::vector<kvl::Animatable*>& before) const override { collect_inputs(before); }
    void collect_dependents(std::vector<kvl::Animatable*>& after) const override;
};
