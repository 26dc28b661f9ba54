#include "network/units/world_unit_seam.h"

#include "network/network.h"
#include "world/unit_database.h"
#include "world/unit_factory.h"
#include "world/unit_manager.h"
#include "world/world.h"

WorldUnitSeam::WorldUnitSeam(World& world) : _world(world) { UnitSynchronizer::instance().set_world(this); }

WorldUnitSeam::~WorldUnitSeam() {
    if (!registered())
        return;
    UnitSynchronizer::instance().reset();
    UnitSynchronizer::instance().set_world(nullptr);
}

bool WorldUnitSeam::synchronising() const {
    const Network* network = Network::instance();
    return registered() && network && !network->is_disconnected() && network->synchronize();
}

const UnitData* WorldUnitSeam::unit_data(kvl::idstring type) const {
    const UnitDatabase* database = _world.unit_factory().database();
    return database ? database->get_unit_data(type) : nullptr;
}

Unit* WorldUnitSeam::make_unit(kvl::idstring type, const kvl::Vector3& position, const kvl::GQuat& rotation,
                               int32_t network_id) {
    return _world.unit_manager().spawn_unit(nullptr, type, position, rotation, true, network_id);
}

void WorldUnitSeam::destroy_unit(Unit* unit) { _world.unit_manager().delete_unit(unit); }
