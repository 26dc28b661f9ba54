#pragma once
// Plays the user in front of the overlay of a participant: closes it,
// accepts a friend's invitation into the lobby the friend is in, and asks
// to join a friend's game server.
#include <cstring>
#include <string>

#include "platform/steam/steam_client.h"

namespace steam_test {

class OverlayUser {
public:
    explicit OverlayUser(platform::steam::Client& client) : _client(client) {}

    void close() { _client.close_overlay(); }

    // False when the friend is in no lobby.
    bool accept_invitation(uint64_t friend_id) {
        FriendGameInfo_t game;
        if (!_client.friend_game(friend_id, game) || !game.lobby)
            return false;
        GameLobbyJoinRequested_t record;
        record.lobby = game.lobby;
        record.friend_id = friend_id;
        _client.queue_callback(GameLobbyJoinRequested_t::k_iCallback, &record, sizeof record);
        return true;
    }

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
