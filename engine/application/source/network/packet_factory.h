#pragma once
// Makes an empty packet of the kind a received kind byte names.
#include "network/packet.h"

class PacketFactory {
public:
    // Logs "[PacketFactory] Cannot make packets of type <kind>" and gives null
    // for a kind that names no packet. The new packet holds one deferred
    // reference (make_packet).
    // quiet leaves the line out (the caller limits how often it is written).
    static Packet* make(int32_t kind, bool quiet = false);
};
