#pragma once
// The one network session: the role this machine plays, its datagram socket
// over Steam, one connection per peer, the server's clients or the client's
// server, keep-alive hellos and time-outs, the connection limit, and the
// per-frame receive, dispatch and send.
#include "network/connection.h"
#include "network/rpc_declarations.h"
#include "network/savegame/save_transfer.h"
#include "network/steam/authentication_session_handler.h"
#include "network/steam/ping_handler.h"
#include "network/steam/udp_socket.h"
#include "platform/steam/steam_log.h"

#include "korvelx/script/binding/script_ref.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/utility/maths/vector3.h"
#include "korvelx/utility/singleton.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class RPCCaller;
class RpcReceivers;

class Network : public kvl::Singleton<Network>, public kvl::ScriptReference<Network> {
public:
    static constexpr uint32_t TYPE_ID = 0xEEC89088;
    static constexpr const char* TYPE_NAME = "Network";
    static constexpr size_t MAX_CONNECTIONS = 50;

    enum State : int32_t { DISCONNECTED = 0, SERVER = 1, CLIENT = 2 };

    struct Client {
        Address address;
        float last_hello = 0.0f;
        kvl::Vector3 position{0.0f, 0.0f, 0.0f};
        bool ping_client = false;
    };

    explicit Network(const NetworkClock& clock = wall_running_clock());
    ~Network() override;

    void update();
    void load_network_xml(const std::string& path);
    void set_network_simulation(float bandwidth, float minimum_latency, float maximum_latency, float packet_loss,
                                bool out_of_order);

    void set_disconnected();
    void set_server(bool synchronize = true);
    void set_client(const RPCCaller& server, bool synchronize = true);
    bool is_disconnected() const { return _state == DISCONNECTED; }
    bool is_server() const { return _state == SERVER; }
    bool is_client() const { return _state == CLIENT; }
    State state() const { return _state; }
    // Whether units are synchronised, as given with the role.
    bool synchronize() const { return _synchronize; }

    Connection& connection(const Address& address);
    bool has_connection(uint64_t steam_id) const { return _connections.count(steam_id) != 0; }
    size_t connection_count() const { return _connections.size(); }
    bool is_my_client(const Address& address) const;
    bool is_my_server(const Address& address) const;
    void add_client(const RPCCaller& caller, bool ping_client);
    void add_fake_clients(int32_t count, bool drop_in);
    void remove_client(const RPCCaller& caller);
    void set_client_position(const RPCCaller& caller, const kvl::Vector3& position);
    void reset_connection(const RPCCaller& caller);
    void set_timeout(const RPCCaller& caller, int32_t seconds);
    void reset_all_timeouts(int32_t seconds = 3000);
    void connection_lost(std::unique_ptr<Connection> connection);
    // A client's assembly of the saved game its server sends; the complete
    // game is loaded and confirmed.
    void receive_save_segment(Connection& from, uint16_t transfer_id, uint32_t total_size, int16_t index,
                              const uint8_t* bytes, uint32_t length);
    const SaveTransfer& save_transfer() const { return _save_transfer; }
    void send_to_clients(Packet* packet);
    void send_to_clients_except(Packet* packet, const Connection& except);

    // The hello packets' handlers.
    void on_server_hello(const Address& sender);
    void on_client_hello(const Address& sender);
    void on_server_ping_hello(const Address& sender);

    // The callback object of the session's events and the default receiver
    // of remote calls, set together.
    void set_callback_object(const kvl::ScriptRef& object);
    void set_receiver(kvl::idstring name, const kvl::ScriptRef& object);
    void set_client_send_callback(const kvl::ScriptRef& function) { _client_send_callback = function; }

    const std::vector<Client>& clients() const { return _clients; }
    const Address& server() const { return _server; }
    bool server_is_playing() const { return _server_is_playing; }
    void set_server_is_playing(bool playing) { _server_is_playing = playing; }
    bool multiplayer() const { return _multiplayer; }
    void set_multiplayer(bool multiplayer) { _multiplayer = multiplayer; }
    void register_ping_watch(const std::string& text);
    // A client's ticket for its server ("a.b.c.d:port" of the game server).
    void authentication_session_start(const std::string& text);
    // The server's verdict reaches the callback object's
    // "authentication_succeeded" or "authentication_failed".
    void on_authentication_result(Connection& from, uint8_t result);
    kvl::network::steam::AuthenticationSessionHandler& authentication() { return _authentication; }

    kvl::network::steam::UDPSocket& socket() { return *_socket; }
    kvl::network::steam::PingHandler& ping_handler() { return _ping_handler; }
    const RpcDeclarations& declarations() const { return *_rpc_declarations; }
    RpcReceivers& receivers() { return *_receivers; }
    int32_t declaration_hash() const { return _rpc_declarations->declaration_hash(); }
    int32_t client_ping_timeout() const { return _client_ping_timeout; }
    const NetworkClock& clock() const { return _clock; }

    static void register_script_methods(kvl::script::ClassBinding<Network>& binding);

    // Not disconnected, synchronising, and the application not paused.
    bool synchronisation_allowed() const;

private:
    void set_state(State state);
    void socket_update();
    void exchange_hellos();
    void receive_datagrams();
    void check_connections();
    void service_connections();
    void service(Connection& connection, bool synchronizing);
    Client* find_client(uint64_t steam_id);
    void raise_event(const char* event, const Address& address);
    std::unique_ptr<Connection> take_connection(uint64_t steam_id);

    const NetworkClock& _clock;
    // The peer-to-peer layer's warnings go to the log while a session lives.
    platform::steam::WarningSink _previous_warning_sink;
    std::unique_ptr<kvl::network::steam::UDPSocket> _socket;
    std::map<uint64_t, std::unique_ptr<Connection>> _connections;
    std::vector<std::unique_ptr<Connection>> _doomed_connections;
    std::unique_ptr<RpcDeclarations> _rpc_declarations;
    std::unique_ptr<RpcReceivers> _receivers;
    kvl::ScriptRef _callback_object;
    kvl::ScriptRef _client_send_callback;
    State _state = DISCONNECTED;
    bool _state_changed = false;
    int32_t _client_ping_timeout = 5;
    bool _synchronize = false;
    std::vector<Client> _clients;
    Address _server{0, 0};
    bool _server_is_playing = true;
    float _last_hello_sent = 0.0f;
    float _last_server_hello = 0.0f;
    SaveTransfer _save_transfer;
    int32_t _fake_client_count = 0;
    bool _multiplayer = false;
    kvl::network::steam::PingHandler _ping_handler;
    kvl::network::steam::AuthenticationSessionHandler _authentication{*this};
};

// The state's log name.
const char* network_state_name(int32_t state);
