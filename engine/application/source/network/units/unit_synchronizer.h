#pragma once
// The network unit registry: which units exist on every peer, their 16-bit
// network ids, who owns and simulates each, and the spawn, unspawn and id
// packets between server and clients. Made on first use, kept for the
// process; main thread only.
#include "network/datagram_sender.h"
#include "network/packet.h"
#include "network/rpc_packets.h"
#include "network/units/position_synchronizer.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/vector3.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <compare>
#include <utility>
#include <vector>

class BodyPacket;
class Connection;
class UnitPacket;
class UnitPositionPacket;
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
    // A saved unit remade on a client loading its server's game: kinds 2 to
    // 6 make the remote unit (or the type itself) under the saved network
    // id, a mass unit going to the mass unit manager; kinds 0 and 1 make
    // nothing.
    Unit* respawn_unit(kvl::idstring name, const kvl::Vector3& position, const kvl::GQuat& rotation,
                       int32_t network_id, bool mass_unit);
    // Raised while a saved game is put into the world.
    void begin_load() { ++_loads; }
    void end_load() { --_loads; }
    bool loading() const { return _loads > 0; }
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
    void on_body_packet(Connection& from, const BodyPacket& packet, uint16_t datagram);

    // Appends the states of the unit's bodies that the peer must see to the
    // list; with a counter, raises it by the bytes this adds. Answers the
    // number of bodies added.
    int32_t add_unit_bodies(Connection& connection, Unit& unit, std::vector<PacketRef<BodyPacket>>& packets,
                            int32_t* bytes = nullptr);
    // A received packet's states onto the bodies of units not simulated
    // here, unless older than the states they hold.
    void apply_bodies(const BodyPacket& packet, uint16_t datagram);

    // The unit and position records of one peer's frame.
    struct RecordPackets {
        std::vector<PacketRef<UnitPacket>> units;
        std::vector<PacketRef<UnitPositionPacket>> positions;
    };
    // One frame's state for a client (server side) or the server (client side).
    void send_updates_to_client(Connection& connection);
    void send_updates_to_server(Connection& connection);
    void add_unit_record(Connection& connection, Unit& unit, RecordPackets& records);
    // Whether the peer has not yet acknowledged the unit at this position.
    bool position_changed(const Unit& unit, const kvl::Vector3& position, Connection& connection) const;
    void on_positions_delivered(const UnitPositionPacket& packet, const Address& peer);
    // Seconds since the oldest position record still unacknowledged, or 0.
    float time_since_position_ack() const;

    // Synchronised tables: a peer is sent a unit's table until a copy equal
    // to it (same unit, generation and payload) was acknowledged.
    bool table_changed(const TablePacket& packet, const Connection& connection) const;
    void on_table_delivered(TablePacket& packet, const Address& peer);
    // A received table into the unit's extension of that name, unless the
    // unit is simulated here or the sender may not speak for it.
    void on_table_packet(Connection& from, const TablePacket& packet, bool from_server);
    // Every table goes to the peer again (a saved game was sent to it).
    void forget_tables(const Address& peer);
    // Raised by a confirmed saved game and by a spawned unit with tables.
    void raise_table_generation() { ++_table_generation; }
    void on_unit_spawned(Connection& from, uint32_t network_id);
    int32_t table_generation() const { return _table_generation; }
    size_t table_record_count() const { return _table_records.size(); }

    // Received samples move the units simulated elsewhere.
    void on_unit_packet(Connection& from, const UnitPacket& packet);
    void on_unit_position_packet(Connection& from, const UnitPositionPacket& packet);
    void apply_unit_records(const UnitPacket& packet);
    void apply_unit_positions(const UnitPositionPacket& packet);
    // Each frame, unless the session does not synchronise.
    void update_synchronizers();
    // The unit's synchronizer, or null.
    UnitPositionSynchronizer* synchronizer(const Unit* unit) const;

private:
    // Map keys, ordered member by member. A body's last position sent to one peer:
    struct SentBodyKey {
        uint16_t network_id;
        int32_t body_index;
        uint64_t steam_id;
        auto operator<=>(const SentBodyKey&) const = default;
    };
    struct PeerUnitKey {
        uint16_t network_id;
        uint64_t steam_id;
        auto operator<=>(const PeerUnitKey&) const = default;
    };
    struct ClientKey {
        uint64_t steam_id;
        uint16_t client_id;
        auto operator<=>(const ClientKey&) const = default;
    };

    // Ordered by peer, then unit, then table; the port does not count.
    struct TableKey {
        uint64_t steam_id;
        uint32_t network_id;
        int32_t table_index;
        auto operator<=>(const TableKey&) const = default;
    };

    const UnitData* unit_data(kvl::idstring name) const;
    // The unit's declared tables for one peer, those not yet acknowledged.
    // Server packets go to clients, client packets to the server.
    void send_tables(Connection& connection, Unit& unit, bool server_packets);
    // The unit peers make for a unit of the type: its remote type, else itself.
    Unit* make_remote(const UnitData& data, const kvl::Vector3& position, const kvl::GQuat& rotation,
                      int32_t network_id);
    Unit* make_local(kvl::idstring name, const kvl::Vector3& position, const kvl::GQuat& rotation,
                     int32_t network_id);
    void remove_and_destroy(Unit* unit);
    // The sent and acknowledged places of a unit leaving the registry.
    void forget_places(uint16_t network_id);
    // The sample for the unit of that id, unless it is unknown or ours.
    void receive_sample(int32_t network_id, const kvl::Vector3& position, const kvl::GQuat& rotation, float time,
                        bool sync_rotation);
    void send_records(Connection& connection, const std::vector<PacketRef<BodyPacket>>& bodies,
                      const RecordPackets& records);
    static bool from_my_server(const Connection& from);
    static bool from_my_client(const Connection& from);

    UnitSynchronizerWorld* _world = nullptr;
    uint16_t _next_unit_id = 0;
    uint16_t _next_client_id = 0;
    int32_t _loads = 0;
    std::map<uint16_t, Unit*> _unit_map;
    std::map<uint16_t, Unit*> _client_spawns;
    std::set<Unit*> _owned;
    std::map<Unit*, Address> _owners;
    std::map<ClientKey, Unit*> _client_units;
    // A body's last state sent to one peer: its place, and whether it was
    // moving (at a speed or turn threshold or past it).
    struct SentBody {
        kvl::Vector3 position;
        bool moving = false;
    };
    std::map<SentBodyKey, SentBody> _sent_bodies;
    std::map<PeerUnitKey, kvl::Vector3> _acknowledged_positions;
    std::map<Unit*, std::unique_ptr<UnitPositionSynchronizer>> _synchronizers;
    std::map<TableKey, PacketRef<TablePacket>> _table_records;
    int32_t _table_generation = 0;
    float _position_wait_start = 0.0f;
    // The server step's lists, cleared each call.
    std::vector<Unit*> _body_list;
    std::vector<Unit*> _record_list;
    std::vector<Unit*> _table_list;
};
