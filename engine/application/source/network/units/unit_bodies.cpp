// Body states between peers: the registry gathers the bodies a peer must see
// into body packets and puts received states onto the bodies it does not
// simulate.
#include "network/units/body_state_age.h"
#include "network/units/sync_clock.h"
#include "network/units/unit_synchronizer.h"

#include "network/connection.h"
#include "network/network.h"
#include "network/unit_packets.h"
#include "physics/bodies/body.h"
#include "physics/bodies/body_template.h"
#include "scene/models/scene_model.h"
#include "world/unit.h"
#include "world/unit_manager.h"
#include "world/world.h"

#include "korvelx/utility/log.h"

#include <limits>

namespace {

using ps3_name_collision::Body;

bool inside_world_box(const kvl::Vector3& at, const kvl::Vector3& low, const kvl::Vector3& high) {
    return at.x >= low.x && at.y >= low.y && at.z >= low.z && at.x <= high.x && at.y <= high.y && at.z <= high.z;
}

// Dynamic and marked for the network.
bool body_synchronised(const Body& body) {
    return body.motion() == Body::DYNAMIC && (body.body_template().flags & body_flags::SYNCHRONIZED) != 0;
}

} // namespace

void UnitSynchronizer::forget_places(uint16_t network_id) {
    const auto of_unit = [network_id](const auto& entry) { return entry.first.network_id == network_id; };
    std::erase_if(_sent_bodies, of_unit);
    std::erase_if(_acknowledged_positions, of_unit);
}

int32_t UnitSynchronizer::add_unit_bodies(Connection& connection, Unit& unit,
                                          std::vector<PacketRef<BodyPacket>>& packets, int32_t* bytes) {
    if (unit.network_id() < 0)
        return 0;
    const uint16_t network_id = uint16_t(unit.network_id());
    const ConnectionSettings& thresholds = connection.settings();
    const World* world = unit.manager() ? unit.manager()->world() : nullptr;
    const std::vector<Body*> bodies = unit.body_list();
    int32_t added = 0;
    for (size_t index = 0; index < bodies.size(); ++index) {
        Body& body = *bodies[index];
        if (!body_synchronised(body))
            continue;
        const SentBodyKey key{network_id, int32_t(index), connection.peer().steam_id};
        const auto sent = _sent_bodies.find(key);
        const bool sent_moving = sent != _sent_bodies.end() && sent->second.moving;
        // A peer's copy goes on at the last speed it was sent: a body sent
        // moving is sent once more when it stops, even within the distance
        // of that send (a crate that lands without a bounce) or asleep.
        if (!body.active() && !sent_moving)
            continue;
        const kvl::Vector3 position = body.position();
        const kvl::Vector3 velocity = body.velocity();
        const kvl::Vector3 angular = body.angular_velocity();
        const kvl::Vector3 last = sent == _sent_bodies.end() ? kvl::Vector3(0.0f, 0.0f, 0.0f) : sent->second.position;
        const bool slow = velocity.length() < thresholds.body_linear_threshold &&
                          angular.length() < thresholds.body_angular_threshold;
        if ((position - last).length() < thresholds.body_position_threshold && slow && !sent_moving)
            continue;
        if (world && !inside_world_box(position, world->box_min(), world->box_max())) {
            kvl::log_err << "[Network] Body " << body.body_name().c_str() << " in " << unit.name().c_str() << " "
                         << unit.id() << " at " << position << " outside world's bounding box " << world->box_min()
                         << " --- " << world->box_max() << " -- disabling it" << std::endl;
            body.set_enabled_bits(Body::ENABLE_SCRIPT, false, false);
            continue;
        }
        if (bytes && added == 0 && !packets.empty())
            *bytes -= packets.back()->estimated_bytes();
        if (packets.empty() || packets.back()->is_full()) {
            if (bytes && !packets.empty())
                *bytes += packets.back()->estimated_bytes();
            packets.push_back(make_packet<BodyPacket>());
        }
        BodyPacket& packet = *packets.back();
        packet.set_unit(network_id);
        packet.add_body(BodyRecord{int32_t(index), position, body.rotation(), velocity, angular});
        _sent_bodies[key] = SentBody{position, !slow};
        ++added;
    }
    if (bytes && added > 0)
        *bytes += packets.back()->estimated_bytes();
    return added;
}

void UnitSynchronizer::apply_bodies(const BodyPacket& packet, uint16_t datagram) {
    const float now = sync_game_time();
    for (const BodyPacket::UnitEntry& entry : packet.entries()) {
        Unit* unit = unit_by_id(entry.network_id);
        if (!unit || owns(unit))
            continue;
        bool applied = false;
        for (const BodyRecord& record : entry.bodies) {
            Body* body = record.index < 0 ? nullptr : unit->object_at(size_t(record.index));
            if (!body || body->motion() != Body::DYNAMIC || !body->actor())
                continue;
            const BodyNetworkState& previous = body->network();
            const bool has_previous = previous.time > -std::numeric_limits<float>::max();
            if (has_previous && body_state_is_stale(previous.sequence, datagram, now - previous.time))
                continue;
            body->set_network_target(record.position, record.rotation, record.linear_velocity,
                                     record.angular_velocity, now, datagram);
            applied = true;
        }
        if (applied && unit->scene_model())
            unit->scene_model()->keep_awake(1);
    }
}

void UnitSynchronizer::on_body_packet(Connection& from, const BodyPacket& packet, uint16_t datagram) {
    if (!from_my_server(from) && !from_my_client(from))
        return;
    apply_bodies(packet, datagram);
}
