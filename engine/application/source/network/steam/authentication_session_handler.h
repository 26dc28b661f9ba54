#pragma once
// A joining client's proof of identity at its game server: the client makes
// a ticket with the Steam user interface and sends it; the server hands it to
// the game-server interface and sends the verdict back. The session keeps one
// handler and tells it each change of its role.
#include <cstdint>
#include <string>
#include <vector>

class Connection;
class Network;

namespace kvl::network::steam {

class AuthenticationSessionHandler {
public:
    static constexpr uint32_t TICKET_BYTES = 1024;

    struct SendTicket {
        uint8_t ticket[TICKET_BYTES] = {};
        uint32_t length = 0;
        uint64_t server_id = 0;
        uint32_t ip = 0;
        uint16_t port = 0;
    };
    struct ReceiveTicket {
        uint64_t client_id = 0;
        bool check_started = false;
    };

    explicit AuthenticationSessionHandler(Network& network) : _network(network) {}
    ~AuthenticationSessionHandler();
    AuthenticationSessionHandler(const AuthenticationSessionHandler&) = delete;
    AuthenticationSessionHandler& operator=(const AuthenticationSessionHandler&) = delete;

    void set_state(int32_t state);
    // Ends every ticket without log lines.
    void cancel_all();
    void send_result(Connection& connection, uint8_t result);

    // The ticket operations (their log lines name them AuthSessionHelper).
    // text: "a.b.c.d:port" of the game server.
    void start_auth_session(Connection& connection, const std::string& text);
    void cancel_send_ticket(uint64_t server_id);
    void cancel_receive_ticket(uint64_t client_id);

    void on_receive_authentication_blob_server(Connection& connection, const uint8_t* bytes, uint32_t count);
    void on_client_approve_callback(uint64_t user);
    void on_client_deny_callback(uint64_t user, int32_t reason);
    void on_client_kick_callback(uint64_t user);

    const std::vector<SendTicket>& send_tickets() const { return _send_tickets; }
    const std::vector<ReceiveTicket>& receive_tickets() const { return _receive_tickets; }

private:
    void register_callbacks();
    void remove_callbacks();
    bool has_receive_ticket(uint64_t client_id) const;

    Network& _network;
    std::vector<SendTicket> _send_tickets;
    std::vector<ReceiveTicket> _receive_tickets;
    int32_t _state = 0;
};

} // namespace kvl::network::steam
