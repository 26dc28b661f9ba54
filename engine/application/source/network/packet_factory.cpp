#include "network/packet_factory.h"

#include "network/handshake_packets.h"
#include "network/rpc_packets.h"
#include "network/session_packets.h"
#include "network/simple_packet.h"
#include "network/unit_packets.h"

#include "korvelx/utility/log.h"

Packet* PacketFactory::make(int32_t kind, bool quiet) {
    switch (kind) {
    case 0: return make_packet<AcknowledgePacket>();
    case 1: return make_packet<ReliableIdPacket>();
    case 2: return make_packet<OrderedSeqnoPacket>();
    case 3: return make_packet<DebugStringPacket>();
    case 7: return make_packet<SpawnUnitPacket>();
    case 8: return make_packet<UnspawnUnitPacket>();
    case 9: return make_packet<BodyPacket>();
    case 10: return make_packet<ClientSpawnUnitPacket>();
    case 11: return make_packet<AssignClientUnitIdPacket>();
    case 12: return make_packet<UnitPacket>();
    case 13: return make_packet<ClientTablePacket>();
    case 14: return make_packet<ServerTablePacket>();
    case 15: return make_packet<PingPacket>();
    case 16: return make_packet<IAmServerPacket>();
    case 17: return make_packet<IAmClientPacket>();
    case 18: return make_packet<UnitPositionPacket>();
    case 19: return make_packet<SaveGameSegmentPacket>();
    case 20: return make_packet<ClientUnspawnUnitPacket>();
    case 21: return make_packet<SpawnUnitOnClientPacket>();
    case 22: return make_packet<WantsToSendOrderedPacket>();
    case 23: return make_packet<CannotReceiveOrderedPacket>();
    case 24: return make_packet<SaveGameReceivedPacket>();
    case 25: return make_packet<UnitSpawnedPacket>();
    case 27: return make_packet<IAmServerPacketPing>();
    case 28: return make_packet<AuthSessionPacket>();
    case 29: return make_packet<AuthSessionResultPacket>();
    default: break;
    }
    // Unreliable first: while two kinds share a number, it makes the unreliable one.
    if (kind == rpc_wire::unreliable_kind())
        return make_packet<RPCUnreliablePacket>();
    if (kind == rpc_wire::reliable_kind())
        return make_packet<RPCReliablePacket>();
    if (kind == rpc_wire::ordered_kind())
        return make_packet<RPCOrderedPacket>();
    if (!quiet)
        kvl::log_err << "[PacketFactory] Cannot make packets of type " << kind << std::endl;
    return nullptr;
}
