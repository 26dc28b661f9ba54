#pragma once
// The network unit registry: which units exist on every peer, their 16-bit
// network ids, who owns and simulates each, and the spawn, unspawn and id
// packets between server and clients. Made on first use, kept for the
// process; main thread only.
#include "network/datagram_sender.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/vector3.h"

#include <cstdint>
#include <map>
#include <set>
#include <utility>

class Connection;
class Unit;
class UnitData;

// What the registry needs of the world: unit types, and units made and
// deleted through the unit manager.
class UnitSynchronizerWorld {
public:
    virtual ~UnitSynchronizerWorld() = default;
    virtual const UnitData* unit_data(kvl::idstring type) const = 0;
    virtual Unit* make_unit(kvl::idstring type, const kvl::Vector3& position, const kvl::GQuat& rotation,
                            int32_t network_id) = 0;
    virtual void destroy_unit(Unit* unit) = 0;
};

class UnitSynchronizer {
public:
    static constexpr uint16_t MAX_UNIT_ID = 4094;

    // The process's registry; tests make their own.
    static UnitSynchronizer& instance();
    UnitSynchronizer() = default;
    UnitSynchronizer(const UnitSynchronizer&) = delete;
    UnitSynchronizer& operator=(const UnitSynchronizer&) = delete;

    // The world whose units the registry spawns and deletes; null for none.
    void set_world(UnitSynchronizerWorld* world) { _world = world; }
    UnitSynchronizerWorld* world() const { return _world; }

    uint16_t next_unit_id();

    Unit* spawn_unit(kvl::idstring name, const kvl::Vector3& position, const kvl::GQuat& rotation,
                     int32_t network_id = -1);
    void delete_unit(Unit* unit);
    void remove_unit(Unit* unit);
    void reset();
    Unit* spawn_unit_on_client(Connection& client, kvl::idstring name, const kvl::Vector3& position,
                               const kvl::GQuat& rotation);

    Unit* unit_by_id(int32_t network_id) const;
    // The client id a unit waits under for its network id, or -1.
    int32_t client_id_of(const Unit* unit) const;
    // On a server, the unit a client spawned under that client id.
    Unit* client_unit(const Address& client, int32_t client_id) const;
    Address owner_of(const Unit* unit) const;
    void take_ownership(Unit* unit) { _owned.insert(unit); }
    void resign_ownership(Unit* unit) { _owned.erase(unit); }
    bool owns(const Unit* unit) const { return _owned.count(const_cast<Unit*>(unit)) != 0; }
    size_t unit_count() const { return _unit_map.size(); }

    // Packet handlers; the sender's role is checked here.
    void on_spawn_unit(Connection& from, kvl::idstring name, const kvl::Vector3& position,
                       const kvl::GQuat& rotation, uint16_t network_id);
    void on_spawn_unit_on_client(Connection& from, kvl::idstring name, const kvl::Vector3& position,
                                 const kvl::GQuat& rotation, uint16_t network_id);
    void on_assign_client_unit_id(Connection& from, uint16_t client_id, uint16_t network_id);
    void on_unspawn_unit(Connection& from, uint16_t network_id);
    void on_client_spawn_unit(Connection& from, kvl::idstring name, const kvl::Vector3& position,
                              const kvl::GQuat& rotation, uint16_t client_id);
    void on_client_unspawn_unit(Connection& from, Unit* unit);

private:
    struct ClientKey {
        uint64_t steam_id;
        uint16_t client_id;
        bool operator<(const ClientKey& other) const {
            return std::pair(steam_id, client_id) < std::pair(other.steam_id, other.client_id);
        }
    };

    const UnitData* unit_data(kvl::idstring name) const;
    // The unit peers make for a unit of the type: its remote type, else itself.
    Unit* make_remote(const UnitData& data, const kvl::Vector3& position, const kvl::GQuat& rotation,
                      uint16_t network_id);
    Unit* make_local(kvl::idstring name, const kvl::Vector3& position, const kvl::GQuat& rotation,
                     int32_t network_id);
    void remove_and_destroy(Unit* unit);
    static bool from_my_server(const Connection& from);
    static bool from_my_client(const Connection& from);

    UnitSynchronizerWorld* _world = nullptr;
    uint16_t _next_unit_id = 0;
    uint16_t _next_client_id = 0;
    std::map<uint16_t, Unit*> _unit_map;
    std::map<uint16_t, Unit*> _client_spawns;
    std::set<Unit*> _owned;
    std::map<Unit*, Address> _owners;
    std::map<ClientKey, Unit*> _client_units;
};
