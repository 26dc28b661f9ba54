#pragma once
// Animatable: the persistent base of everything that controllers drive. It
// holds one controller per channel (at most 31), a mask of the occupied
// channels and a time source, and evaluates a channel at the source's time.
// Controllers are not owned. For scene objects channel 0 is the position and
// channel 1 the rotation.
#include "korvelx/controllers/controller.h"
#include "korvelx/utility/memory/size_class_pool.h"
#include "korvelx/utility/timers/ramped_value.h"

#include <cstdint>
#include <vector>

namespace kvl {

// Animatables come from one pool: the frame walks them, unit by unit.
class Animatable : public PersistentObject, public PooledAllocation<Animatable> {
public:
    static constexpr uint32_t TYPE_ID = 0x74F7363F;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || PersistentObject::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }

    void collect_references(ReferenceCollector& collector) override;
    void patch_references(CloneMapping& mapping) override;
    // The name, then the channel count and, last channel first, each
    // channel's controller id and two zero words.
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, CloneMapping& references) override;

    virtual void apply_controllers() {}
    // What the occupied channels' controllers depend on, in channel order.
    virtual void collect_dependencies(std::vector<Object3D*>& objects);

    // The channel's value at the time source's time, when the channel holds
    // a controller of the value's interface; otherwise the value stays.
    void evaluate_vector3(uint32_t channel, Vector3& value);
    void evaluate_rotation(uint32_t channel, GQuat& value);

    // The channels become the list without its trailing empty entries (one
    // entry always stays); the mask follows the occupied channels.
    void set_controllers(const std::vector<Controller*>& controllers);
    // Puts the controller (or null) into the channel, growing the channels to
    // take it; a channel of 31 or more is a failed check.
    void set_controller(uint32_t channel, Controller* controller);

    const std::vector<Controller*>& controllers() const { return _controllers; }
    uint32_t active_mask() const { return _active_mask; }
    // Null while the animatable follows the shared game clock.
    RampedValue* time_source() const { return _time_source; }
    void set_time_source(RampedValue* source) { _time_source = source; }

protected:
    void rebuild_active_mask();
    // The time source's value once it has stopped at a target it reached.
    float current_time();
    template <class Interface>
    void evaluate_channel(uint32_t channel, typename Interface::ValueType& value);

    std::vector<Controller*> _controllers;
    // Not owned; null stands for the shared game clock (global_game_clock),
    // which is made on first use rather than with every animatable.
    RampedValue* _time_source = nullptr;
    uint32_t _active_mask = 0;
};

} // namespace kvl
