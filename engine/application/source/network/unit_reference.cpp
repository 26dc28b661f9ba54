#include "network/unit_reference.h"

#include "network/connection.h"
#include "network/packet_error.h"
#include "network/units/unit_synchronizer.h"
#include "world/unit.h"

#include "korvelx/utility/log.h"
#include "korvelx/utility/packer/bit_packer.h"
#include "korvelx/utility/packer/value_packers.h"

namespace {
const kvl::IntPacker g_reference_kind(0, 2);
const kvl::IntPacker g_reference_network_id(-1, 4094);
const kvl::IntPacker g_reference_numeric_id(-1, 65534);
const kvl::IntPacker g_reference_client_id(0, 2000000000);
} // namespace

UnitReference UnitReference::of(const Unit* unit) {
    if (!unit) {
        kvl::log_err << "[Network] Trying to pack void unit." << std::endl;
        return {};
    }
    if (unit->network_id() >= 0)
        return {0, unit->network_id()};
    if (unit->id() != -1)
        return {1, unit->id()};
    if (const int32_t client_id = UnitSynchronizer::instance().client_id_of(unit); client_id >= 0)
        return {2, client_id};
    return {};
}

void UnitReference::write(kvl::BitPacker& packer) const {
    g_reference_kind.write(packer, kind);
    if (kind == 1)
        g_reference_numeric_id.write(packer, id);
    else if (kind == 2)
        g_reference_client_id.write(packer, id);
    else
        g_reference_network_id.write(packer, id);
}

UnitReference UnitReference::read(kvl::BitUnpacker& unpacker) {
    UnitReference reference;
    reference.kind = g_reference_kind.read(unpacker);
    if (reference.kind == 0)
        reference.id = g_reference_network_id.read(unpacker);
    else if (reference.kind == 1)
        reference.id = g_reference_numeric_id.read(unpacker);
    else if (reference.kind == 2)
        reference.id = g_reference_client_id.read(unpacker);
    else
        throw PacketError("Bad unit reference kind");
    return reference;
}

Unit* UnitReference::resolve(const Connection* sender) const {
    if (kind == 0)
        return UnitSynchronizer::instance().unit_by_id(id);
    if (kind == 1 && id != -1)
        return Unit::find_by_id(id);
    if (kind == 2 && sender)
        return UnitSynchronizer::instance().client_unit(sender->peer(), id);
    return nullptr;
}
