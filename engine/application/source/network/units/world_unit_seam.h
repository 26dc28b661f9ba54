#pragma once
// The World's side of the network unit registry: while a World lives, the
// registry spawns and deletes units through its unit manager, and the World's
// spawns and deletions go through the registry when a session synchronises.
#include "network/units/unit_synchronizer.h"

class World;

class WorldUnitSeam : public UnitSynchronizerWorld {
public:
    // Registers with the process's registry.
    explicit WorldUnitSeam(World& world);
    // Forgets the registry's units and leaves it without a world.
    ~WorldUnitSeam() override;
    WorldUnitSeam(const WorldUnitSeam&) = delete;
    WorldUnitSeam& operator=(const WorldUnitSeam&) = delete;

    // True while this World is the registry's and a session synchronises.
    bool synchronising() const;
    bool registered() const { return UnitSynchronizer::instance().world() == this; }

    const UnitData* unit_data(kvl::idstring type) const override;
    Unit* make_unit(kvl::idstring type, const kvl::Vector3& position, const kvl::GQuat& rotation,
                    int32_t network_id) override;
    void destroy_unit(Unit* unit) override;

private:
    World& _world;
};
