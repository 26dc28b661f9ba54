#include "network/steam/steam_socket.h"

#include "korvelx/utility/log.h"

#include "platform/steam/steam_api.h"

#include <algorithm>

namespace kvl::network::steam {

Socket::~Socket() { close(); }

namespace {

std::string steam_session_error_text(uint8_t error) {
    switch (error) {
    case 1: return "the peer does not run the game";
    case 2: return "no rights to the game";
    case 3: return "the peer is not there";
    case 4: return "the peer did not answer in time";
    default: return "error " + std::to_string(int(error));
    }
}

} // namespace

int32_t Socket::send_to(const void* data, int32_t size, const Address& to, int32_t send_type) {
    _last_peer = to.steam_id;
    ISteamNetworking* networking = SteamNetworking();
    if (!networking) {
        _last_error = "no Steam networking";
        return -1;
    }
    if (size >= 0 && networking->SendP2PPacket(to.steam_id, data, uint32_t(size), send_type))
        return size;
    _last_error = "message of " + std::to_string(size) + " bytes to " + std::to_string(to.steam_id) + " refused";
    for (const auto& [peer, error] : _failed_sessions)
        if (peer == to.steam_id)
            _last_error = "session with " + std::to_string(peer) + " failed: " + steam_session_error_text(error) +
                          " (" + std::to_string(int(error)) + ")";
    return -1;
}

int32_t Socket::receive_from(void* buffer, int32_t capacity, Address& from) {
    ISteamNetworking* networking = SteamNetworking();
    uint32_t size = 0;
    uint64_t sender = 0;
    if (!networking || capacity <= 0 || !networking->ReadP2PPacket(buffer, uint32_t(capacity), &size, &sender))
        return 0;
    _last_peer = sender;
    from.steam_id = sender;
    from.port = 0;
    return int32_t(std::min<uint32_t>(size, uint32_t(capacity)));
}

void Socket::set_client() {
    kvl::log_inf << "kvl::network::steam::Socket::set_client" << std::endl;
    remove_callbacks();
    register_callbacks();
}

void Socket::set_server() {
    // Servers listen with the same client-side callbacks.
    remove_callbacks();
    set_client();
}

void Socket::close() {
    if (ISteamNetworking* networking = SteamNetworking())
        for (uint64_t peer : _session_peers)
            networking->CloseP2PSessionWithUser(peer);
    remove_callbacks();
    _session_peers.clear();
    _failed_sessions.clear();
    _accepting = false;
}

void Socket::register_callbacks() {
    SteamAPI_RegisterCallback(this, P2PSessionRequest_t::k_iCallback, [this](const void* record) {
        on_session_request_callback(*static_cast<const P2PSessionRequest_t*>(record));
    });
    SteamAPI_RegisterCallback(this, P2PSessionConnectFail_t::k_iCallback, [this](const void* record) {
        on_session_connect_fail_callback(*static_cast<const P2PSessionConnectFail_t*>(record));
    });
}

void Socket::remove_callbacks() {
    SteamAPI_UnregisterCallback(this, P2PSessionRequest_t::k_iCallback);
    SteamAPI_UnregisterCallback(this, P2PSessionConnectFail_t::k_iCallback);
}

void Socket::on_session_request_callback(const P2PSessionRequest_t& request) {
    kvl::log_inf << "kvl::network::steam::Socket::on_session_request_callback" << std::endl;
    if (!_accepting || has_session(request.remote))
        return;
    _session_peers.push_back(request.remote);
    if (ISteamNetworking* networking = SteamNetworking())
        networking->AcceptP2PSessionWithUser(request.remote);
}

void Socket::on_session_connect_fail_callback(const P2PSessionConnectFail_t& failure) {
    kvl::log_inf << "kvl::network::steam::Socket::on_session_connect_fail_callback" << std::endl;
    if (failure.error == 0)
        return;
    // One entry a peer: a peer that fails again only updates its error.
    std::erase(_session_peers, failure.remote);
    for (auto& failed : _failed_sessions)
        if (failed.first == failure.remote) {
            failed.second = failure.error;
            return;
        }
    _failed_sessions.emplace_back(failure.remote, failure.error);
}

bool Socket::is_failed_peer(uint64_t id) const {
    return std::any_of(_failed_sessions.begin(), _failed_sessions.end(),
                       [id](const auto& failed) { return failed.first == id; });
}

bool Socket::has_session(uint64_t id) const {
    return std::find(_session_peers.begin(), _session_peers.end(), id) != _session_peers.end();
}

} // namespace kvl::network::steam
