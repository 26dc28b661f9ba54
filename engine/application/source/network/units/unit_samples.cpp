// Received unit records: each unit simulated elsewhere gets a position
// synchronizer at its first sample, and the synchronizers run once a frame.
#include "network/units/unit_synchronizer.h"

#include "network/connection.h"
#include "network/network.h"
#include "network/unit_packets.h"
#include "world/unit.h"

#include "korvelx/utility/timers/timer_manager.h"

void UnitSynchronizer::receive_sample(int32_t network_id, const kvl::Vector3& position, const kvl::GQuat& rotation,
                                      float time, bool sync_rotation) {
    Unit* unit = unit_by_id(network_id);
    // An owner's own simulation always wins.
    if (!unit || owns(unit))
        return;
    std::unique_ptr<UnitPositionSynchronizer>& held = _synchronizers[unit];
    if (!held)
        held = std::make_unique<CharacterPositionSynchronizer>(
            *unit, sync_rotation, unit->active_mover() ? std::make_unique<UnitMoverSync>(*unit) : nullptr);
    held->receive(position, rotation, time);
}

void UnitSynchronizer::apply_unit_records(const UnitPacket& packet) {
    for (const UnitRecord& record : packet.records())
        receive_sample(record.network_id, record.position, record.rotation, packet.time(), true);
}

void UnitSynchronizer::apply_unit_positions(const UnitPositionPacket& packet) {
    for (const UnitPositionRecord& record : packet.records())
        receive_sample(record.network_id, record.position, kvl::GQuat(0.0f, 0.0f, 0.0f, 1.0f), packet.time(), false);
}

void UnitSynchronizer::on_unit_packet(Connection& from, const UnitPacket& packet) {
    if (from_my_server(from) || from_my_client(from))
        apply_unit_records(packet);
}

void UnitSynchronizer::on_unit_position_packet(Connection& from, const UnitPositionPacket& packet) {
    if (from_my_server(from) || from_my_client(from))
        apply_unit_positions(packet);
}

void UnitSynchronizer::update_synchronizers() {
    const Network* network = Network::instance();
    if (!network || !network->synchronisation_allowed())
        return;
    const float step = static_cast<float>(kvl::TimerManager::instance()->game().delta());
    for (auto& [unit, synchronizer] : _synchronizers)
        if (!synchronizer->is_finished())
            synchronizer->update(step);
}

UnitPositionSynchronizer* UnitSynchronizer::synchronizer(const Unit* unit) const {
    auto found = _synchronizers.find(const_cast<Unit*>(unit));
    return found == _synchronizers.end() ? nullptr : found->second.get();
}
