#include "korvelx/controllers/animation.h"

#include "korvelx/objects/clone_mapping.h"
#include "korvelx/objects/object_file_error.h"
#include "korvelx/objects/record_fields.h"
#include "korvelx/objects/reference_collector.h"
#include "korvelx/objects/reference_map.h"
#include "korvelx/utility/error.h"

namespace kvl {

namespace {
// Count word and two zero words per channel.
constexpr uint32_t channel_entry_bytes = 12;
} // namespace

void Animatable::collect_references(ReferenceCollector& collector) {
    for (Controller* controller : _controllers)
        if (controller)
            collector.collect(controller);
}

void Animatable::patch_references(CloneMapping& mapping) {
    for (Controller*& controller : _controllers)
        if (controller)
            controller = mapping.lookup(controller);
    rebuild_active_mask();
}

void Animatable::load(Archive& archive, ReferenceMap& references) {
    PersistentObject::load(archive, references);
    const uint32_t s = read_u32(archive);
    // One bit of the active mask per channel.
    if (s >= 32)
        throw_object_file_error(archive, "Animatable::load() Controller count of " + std::to_string(s) + " exceeds 31");
    archive.check_count(s, channel_entry_bytes);
    _controllers.assign(s, nullptr);
    _active_mask = 0;
    for (uint32_t i = s; i-- > 0;) {
        const uint32_t id = read_u32(archive);
        references.request_ref(id, &_controllers[i]);
        skip_bytes(archive, 8);
        if (id != 0)
            _active_mask |= 1u << i;
    }
}

void Animatable::save(Archive& archive, CloneMapping& references) {
    PersistentObject::save(archive, references);
    write_u32(archive, static_cast<uint32_t>(_controllers.size()));
    for (size_t i = _controllers.size(); i-- > 0;) {
        write_u32(archive, references.reference_id(_controllers[i]));
        write_u32(archive, 0);
        write_u32(archive, 0);
    }
}

void Animatable::collect_dependencies(std::vector<Object3D*>& objects) {
    for (size_t i = 0; i < _controllers.size(); ++i)
        if ((_active_mask >> i & 1u) && _controllers[i])
            _controllers[i]->collect_dependencies(objects);
}

float Animatable::current_time() {
    if (!_time_source)
        return global_game_clock().value();
    _time_source->stop_at_target();
    return _time_source->value();
}

// Every class answers is_a for its own id and passes the rest to its base,
// so a controller that is_a an interface's id derives from that interface.
template <class Interface>
void Animatable::evaluate_channel(uint32_t channel, typename Interface::ValueType& value) {
    if (channel >= _controllers.size() || !_controllers[channel] || !_controllers[channel]->is_a(Interface::TYPE_ID))
        return;
    auto* controller = static_cast<Interface*>(_controllers[channel]);
    controller->evaluate(controller->reads_time() ? current_time() : 0.0f, value);
}

void Animatable::evaluate_vector3(uint32_t channel, Vector3& value) { evaluate_channel<Vector3Controller>(channel, value); }

void Animatable::evaluate_rotation(uint32_t channel, GQuat& value) { evaluate_channel<RotationController>(channel, value); }

void Animatable::set_controllers(const std::vector<Controller*>& controllers) {
    _controllers = controllers;
    while (_controllers.size() > 1 && !_controllers.back())
        _controllers.pop_back();
    rebuild_active_mask();
}

void Animatable::set_controller(uint32_t channel, Controller* controller) {
    if (channel >= _controllers.size()) {
        // Wide enough that the largest channel number does not wrap to 0.
        const uint64_t s = uint64_t{channel} + 1;
        KVL_CHECK(s < 32);
        _controllers.resize(s, nullptr);
    }
    _controllers[channel] = controller;
    if (controller)
        _active_mask |= 1u << channel;
    else
        _active_mask &= ~(1u << channel);
}

void Animatable::rebuild_active_mask() {
    _active_mask = 0;
    for (size_t i = 0; i < _controllers.size() && i < 32; ++i)
        if (_controllers[i])
            _active_mask |= 1u << i;
}

} // namespace kvl
