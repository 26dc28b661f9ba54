// The session's side of authentication: the script's start of a ticket, the
// two packets' arrival and the verdict's script callback.
#include "network/network.h"
#include "network/session_packets.h"

#include "korvelx/utility/log.h"

void Network::authentication_session_start(const std::string& text) {
    kvl::log_inf << "Network::authentication_session_start" << ", ip port : " << text << std::endl;
    _authentication.start_auth_session(connection(_server), text);
}

void Network::on_authentication_result(Connection& from, uint8_t result) {
    raise_event(result != 0 ? "authentication_succeeded" : "authentication_failed", from.peer());
}

void AuthSessionPacket::handle(Connection& connection, uint16_t) {
    kvl::log_inf << "[Network] Received auth session blob" << std::endl;
    Network* network = Network::instance();
    if (network && network->is_server())
        network->authentication().on_receive_authentication_blob_server(connection, _ticket, _length);
}

void AuthSessionResultPacket::handle(Connection& connection, uint16_t) {
    if (Network* network = Network::instance())
        network->on_authentication_result(connection, _result);
}
