#pragma once
// How packets name a unit: a reference kind in 2 bits, then a network unit
// id (kind 0, -1 for none), a numeric unit id (kind 1) or a client unit id
// (kind 2). Network and client ids belong to the unit registry.
#include <cstdint>

class Connection;
class Unit;
namespace kvl {
class BitPacker;
class BitUnpacker;
} // namespace kvl

struct UnitReference {
    int32_t kind = 0;
    int32_t id = -1;

    // By the unit's network id, else its numeric id, else the client id it
    // waits under; else network id -1. Logs "[Network] Trying to pack void
    // unit." for a missing unit.
    static UnitReference of(const Unit* unit);
    void write(kvl::BitPacker& packer) const;
    // A reference kind of 3 is malformed (PacketError).
    static UnitReference read(kvl::BitUnpacker& unpacker);
    // The unit named, or null when none is known. A client id names the unit
    // that the sender spawned under it (none without a sender).
    Unit* resolve(const Connection* sender = nullptr) const;
};
