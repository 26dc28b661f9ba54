#include "network/steam/authentication_session_handler.h"

#include "network/network.h"
#include "network/session_packets.h"
#include "network/steam/network_text.h"

#include "korvelx/script/network/ip_address.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include "platform/steam/steam_api.h"
#include "platform/steam/steam_id.h"

#include <algorithm>

namespace kvl::network::steam {

namespace {
constexpr int32_t kDenyStalledValidation = 14;
constexpr const char* kApproveName = "kvl::network::steam::AuthenticationSessionHandler::on_client_approve_callback";
constexpr const char* kDenyName = "kvl::network::steam::AuthenticationSessionHandler::on_client_deny_callback";
constexpr const char* kKickName = "kvl::network::steam::AuthenticationSessionHandler::on_client_kick_callback";
constexpr const char* kBlobName =
    "kvl::network::steam::AuthenticationSessionHandler::on_receive_authentication_blob_server";

// A verdict callback in a process that also has a user only logs.
bool auth_server_has_user(const char* function) {
    if (!SteamUser())
        return false;
    kvl::log_err << function << " : is server and has SteamUser" << std::endl;
    return true;
}
} // namespace

AuthenticationSessionHandler::~AuthenticationSessionHandler() {
    remove_callbacks();
    cancel_all();
}

void AuthenticationSessionHandler::set_state(int32_t state) {
    const int32_t previous = _state;
    _state = state;
    remove_callbacks();
    if (state == 1)
        register_callbacks();
    if (state < 0 || state > 2)
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "false", "Come again ?");
    if (state != previous)
        cancel_all();
}

void AuthenticationSessionHandler::register_callbacks() {
    SteamAPI_RegisterCallback(this, GSClientApprove_t::k_iCallback, [this](const void* record) {
        on_client_approve_callback(static_cast<const GSClientApprove_t*>(record)->user);
    });
    SteamAPI_RegisterCallback(this, GSClientDeny_t::k_iCallback, [this](const void* record) {
        const auto* deny = static_cast<const GSClientDeny_t*>(record);
        on_client_deny_callback(deny->user, deny->reason);
    });
    SteamAPI_RegisterCallback(this, GSClientKick_t::k_iCallback, [this](const void* record) {
        on_client_kick_callback(static_cast<const GSClientKick_t*>(record)->user);
    });
}

void AuthenticationSessionHandler::remove_callbacks() {
    SteamAPI_UnregisterCallback(this, GSClientApprove_t::k_iCallback);
    SteamAPI_UnregisterCallback(this, GSClientDeny_t::k_iCallback);
    SteamAPI_UnregisterCallback(this, GSClientKick_t::k_iCallback);
}

void AuthenticationSessionHandler::cancel_all() {
    if (ISteamUser* user = SteamUser())
        for (const SendTicket& ticket : _send_tickets)
            user->TerminateGameConnection(ticket.ip, ticket.port);
    if (ISteamGameServer* server = SteamGameServer())
        for (const ReceiveTicket& ticket : _receive_tickets)
            server->SendUserDisconnect(ticket.client_id);
    _send_tickets.clear();
    _receive_tickets.clear();
}

void AuthenticationSessionHandler::send_result(Connection& connection, uint8_t result) {
    connection.send(make_packet<AuthSessionResultPacket>(result));
}

void AuthenticationSessionHandler::start_auth_session(Connection& connection, const std::string& text) {
    if (_state != 2)
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "is_client( _cs_state )", "MUST BE CLIENT");
    const uint64_t server_id = connection.peer().steam_id;
    const uint32_t type = platform::steam::id_account_type(server_id);
    if (type != 3 && type != 4)
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "id.BGameServerAccount()", "MUST BE GAMESERVER ACCOUNT");
    if (std::any_of(_send_tickets.begin(), _send_tickets.end(),
                    [&](const SendTicket& ticket) { return ticket.server_id == server_id; })) {
        kvl::log_inf << " ****** AuthSessionHelper::start_auth_session( ... ) Already has a pending ticket for this "
                        "gameserver!"
                     << std::endl;
        return;
    }
    // Throws "invalid address or port (<text>)".
    const kvl::SocketAddress address(text);
    SendTicket record;
    record.server_id = server_id;
    record.ip = address.address.value;
    record.port = uint16_t(address.port);
    if (ISteamUser* user = SteamUser()) {
        const int length = user->InitiateGameConnection(record.ticket, int(TICKET_BYTES), server_id, record.ip,
                                                        record.port, false);
        record.length = uint32_t(std::clamp(length, 0, int(TICKET_BYTES)));
    }
    connection.send(make_packet<AuthSessionPacket>(record.ticket, record.length));
    _send_tickets.push_back(record);
}

void AuthenticationSessionHandler::cancel_send_ticket(uint64_t server_id) {
    const auto found = std::find_if(_send_tickets.begin(), _send_tickets.end(),
                                    [&](const SendTicket& ticket) { return ticket.server_id == server_id; });
    if (found == _send_tickets.end()) {
        kvl::log_inf << "AuthSessionHelper::cancel_send_ticket( ... ) No send ticket for id( "
                     << steam_id_to_string(server_id) << " )" << std::endl;
        return;
    }
    kvl::log_inf << "AuthSessionHelper::cancel_send_ticket( ... ) Removing send ticket for id( "
                 << steam_id_to_string(server_id) << " )" << std::endl;
    if (ISteamUser* user = SteamUser())
        user->TerminateGameConnection(found->ip, found->port);
    _send_tickets.erase(found);
}

bool AuthenticationSessionHandler::has_receive_ticket(uint64_t client_id) const {
    return std::any_of(_receive_tickets.begin(), _receive_tickets.end(),
                       [&](const ReceiveTicket& ticket) { return ticket.client_id == client_id; });
}

void AuthenticationSessionHandler::cancel_receive_ticket(uint64_t client_id) {
    const auto found = std::find_if(_receive_tickets.begin(), _receive_tickets.end(),
                                    [&](const ReceiveTicket& ticket) { return ticket.client_id == client_id; });
    if (found == _receive_tickets.end()) {
        kvl::log_inf << "AuthSessionHelper::cancel_receive_ticket( ... ) No receive ticket for id( "
                     << steam_id_to_string(client_id) << " )" << std::endl;
        return;
    }
    kvl::log_inf << "AuthSessionHelper::cancel_receive_ticket( ... ) Removing receive ticket for id( "
                 << steam_id_to_string(client_id) << " )" << std::endl;
    if (ISteamGameServer* server = SteamGameServer())
        server->SendUserDisconnect(client_id);
    _receive_tickets.erase(found);
}

void AuthenticationSessionHandler::on_receive_authentication_blob_server(Connection& connection,
                                                                         const uint8_t* bytes, uint32_t count) {
    const uint64_t id = connection.peer().steam_id;
    // Each client's ticket goes to the game server once.
    if (has_receive_ticket(id))
        return;
    if (!_network.is_my_client(connection.peer())) {
        kvl::log_wrn << kBlobName << " : got receive ticket from non client, bailing!" << std::endl;
        return;
    }
    P2PSessionState_t session;
    if (ISteamNetworking* networking = SteamGameServerNetworking())
        networking->GetP2PSessionState(id, &session);
    // The packet already refuses a longer ticket; the count never reads past it.
    count = std::min(count, TICKET_BYTES);
    uint64_t user = 0;
    ISteamGameServer* server = SteamGameServer();
    bool started = server && server->SendUserConnectAndAuthenticate(session.remote_ip, bytes, count, &user);
    // A ticket is the sender's own: one made for another user is refused,
    // and the check it started for that user (unless the user has a ticket
    // here of its own) is ended before its verdict is delivered.
    if (started && user != id) {
        if (!has_receive_ticket(user))
            server->SendUserDisconnect(user);
        started = false;
    }
    _receive_tickets.push_back({id, started});
    if (started) {
        kvl::log_inf << kBlobName << " : res( " << "true" << " ), what_is_this_steam_id( " << steam_id_to_string(user)
                     << " ), connection steam id ( " << steam_id_to_string(id) << " ), datasize( " << count
                     << " ), address( " << format_ip_port(session.remote_ip, session.remote_port) << " )"
                     << std::endl;
        return;
    }
    kvl::log_err << kBlobName << " :  failed ( " << 0 << " ) for id : " << steam_id_to_string(id) << std::endl;
    send_result(connection, 0);
    cancel_receive_ticket(id);
}

void AuthenticationSessionHandler::on_client_approve_callback(uint64_t user) {
    if (auth_server_has_user(kApproveName))
        return;
    kvl::log_inf << kApproveName << ": user(" << steam_id_to_string(user) << "), success(" << "true" << ")"
                 << std::endl;
    send_result(_network.connection(Address{user, 0}), 1);
    if (!SteamGameServer())
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "SteamGameServer()", "wtf 42");
}

void AuthenticationSessionHandler::on_client_deny_callback(uint64_t user, int32_t reason) {
    // A stalled validation counts as success: the client keeps its ticket.
    const bool tolerated = reason == kDenyStalledValidation;
    if (!tolerated)
        cancel_receive_ticket(user);
    if (auth_server_has_user(kDenyName))
        return;
    kvl::log_inf << kDenyName << ": user(" << steam_id_to_string(user) << "), success("
                 << (tolerated ? "true" : "false") << ")" << std::endl;
    send_result(_network.connection(Address{user, 0}), tolerated ? 1 : 0);
}

void AuthenticationSessionHandler::on_client_kick_callback(uint64_t user) {
    kvl::log_inf << kKickName << std::endl;
    cancel_receive_ticket(user);
    if (auth_server_has_user(kKickName))
        return;
    kvl::log_inf << kKickName << ": user(" << steam_id_to_string(user) << "), success(" << "false" << ")"
                 << std::endl;
    send_result(_network.connection(Address{user, 0}), 0);
}

} // namespace kvl::network::steam
