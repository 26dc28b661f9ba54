#pragma once
// A peer's session end: a connection to the process's session whose
// datagrams travel through a test client of the layer.
#include "../lossy_carrier.h"
#include "steam_test_peer.h"

#include "network/connection.h"

#include <cstdint>
#include <string>

namespace kvl_net_test {

class PeerEnd : public DatagramSender {
public:
    // session: the process's id its datagrams go to (its user's by default).
    PeerEnd(const std::string& root, uint32_t account, const ManualClock& clock,
            uint64_t session = kvl_steam_test::ProcessSteam::own_id())
        : peer(root, account), connection(Address{session, 0}, *this, clock) {}
    void send_to(const Address& to, const uint8_t* bytes, size_t size) override {
        peer.client->send(to.steam_id, bytes, uint32_t(size), 2);
    }
    // Reads what arrived into the connection, then sends what is queued.
    void step() {
        peer.client->run_callbacks();
        uint8_t buffer[3000];
        uint32_t size = 0;
        uint64_t from = 0;
        while (peer.client->read(buffer, sizeof buffer, size, from))
            connection.read_datagram(buffer, size);
        service_connection(connection);
    }
    Address address() const { return Address{peer.id(), 0}; }

    kvl_steam_test::TestPeer peer;
    Connection connection;
};

} // namespace kvl_net_test
