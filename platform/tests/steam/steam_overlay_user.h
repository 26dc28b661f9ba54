#pragma once
// Plays the user in front of the overlay of a participant: closes it,
// accepts a friend's invitation, and asks
// to join a friend's game server.
#include <cstring>
#include <string>

#include "platform/steam/steam_client.h"

namespace steam_test {

class OverlayUser {
public:
    explicit OverlayUser(platform::steam::Client& client) : _client(client) {}

    void close() { _client.close_overlay(); }

    // The friend's pending invitation, else the lobby the friend is in;
    // false for neither.
    bool accept_invitation(uint64_t friend_id) { return _client.accept_invitation(friend_id); }

    // address is "ip:port".
    void join_server(const std::string& address, const std::string& password) {
        GameServerChangeRequested_t record;
        std::strncpy(record.server, address.c_str(), sizeof record.server - 1);
        std::strncpy(record.password, password.c_str(), sizeof record.password - 1);
        _client.queue_callback(GameServerChangeRequested_t::k_iCallback, &record, sizeof record);
    }

private:
    platform::steam::Client& _client;
};

} // namespace steam_test
