#include "platform/steam/steam_client.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

#include "platform/steam/steam_id.h"
#include "platform/steam/steam_log.h"
#include "platform/steam/steam_message.h"

namespace platform::steam {

namespace {

constexpr uint32_t kSteamLoopback = 0x7F000001;
std::atomic<int> steam_clients_started{0};
std::atomic<uint64_t> steam_calls_made{0};

bool steam_is_reliable(uint8_t send_type) { return send_type >= 2; }

size_t steam_stored_cost(size_t size) { return size + Client::kStoredMessageOverhead; }

} // namespace

std::unique_ptr<Client> Client::start(const ClientOptions& options, std::string& refusal) {
    std::unique_ptr<Client> client(new Client(options));
    client->_root = Root::open(options.root, refusal);
    if (!client->_root)
        return nullptr;
    if (options.user) {
        client->_user_lock = client->_root->claim_user(options.user);
        if (!client->_user_lock) {
            refusal = "a process of user " + std::to_string(options.user) + " runs already";
            return nullptr;
        }
        client->_user_id = steam::user_id(options.user);
    }
    client->_socket = socket_open(SocketKind::udp);
    uint32_t address = 0;
    if (client->_socket == kInvalidSocket || !socket_set_blocking(client->_socket, false) ||
        !socket_bind(client->_socket, kSteamLoopback, 0) ||
        !socket_local_address(client->_socket, address, client->_port)) {
        refusal = "no message socket: " + socket_error_text(last_socket_error());
        return nullptr;
    }
    // The first participant of a process is named after it; test clients beside it get a number.
    const int number = steam_clients_started++;
    client->_name = std::to_string(getpid()) + (number ? "-" + std::to_string(number) : std::string());
    client->_life = client->_root->register_process(client->_name,
                                                    {client->_user_id, 0, client->_port, options.app_id, 0});
    if (!client->_life) {
        refusal = "cannot register the process in " + options.root;
        return nullptr;
    }
    return client;
}

Client::~Client() {
    // A participant that ends leaves its lobbies; one killed is swept out by the others.
    while (!_joined.empty())
        leave_lobby(_joined.begin()->first);
    if (_life)
        _root->remove_process(_name);
    if (_socket != kInvalidSocket)
        socket_close(_socket);
}

int64_t Client::now() const {
    if (_options.now_ms)
        return _options.now_ms();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool Client::log_on_game_server() {
    if (_game_server_id)
        return true;
    const uint32_t number = _root->next_game_server_number();
    if (!number)
        return false;
    _game_server_id = steam::game_server_id(number);
    if (!_root->update_process(_name, {_user_id, _game_server_id, _port, app_id(), _lobby})) {
        _game_server_id = 0;
        return false;
    }
    return true;
}

void Client::log_off_game_server() {
    if (!_game_server_id)
        return;
    for (auto it = _links.begin(); it != _links.end();)
        it = it->second.local == _game_server_id ? _links.erase(it) : std::next(it);
    _game_server_id = 0;
    _approved.clear();
    _root->update_process(_name, {_user_id, 0, _port, app_id(), _lobby});
}

void Client::register_callback(const void* owner, int id, CallbackFunction run) {
    unregister_callback(owner, id);
    _registrations.push_back({owner, id, std::move(run)});
}

void Client::unregister_callback(const void* owner, int id) {
    std::erase_if(_registrations, [&](const Registration& r) { return r.owner == owner && r.id == id; });
}

void Client::queue_callback(int id, const void* record, size_t size) {
    std::vector<std::max_align_t> copy((size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
    std::memcpy(copy.data(), record, size);
    _queued.push_back({id, 0, false, std::move(copy)});
}

void Client::register_call_result(const void* owner, SteamAPICall_t call, CallResultFunction run) {
    unregister_call_result(owner, call);
    _call_registrations.push_back({owner, call, std::move(run)});
}

void Client::unregister_call_result(const void* owner, SteamAPICall_t call) {
    std::erase_if(_call_registrations, [&](const CallRegistration& r) { return r.owner == owner && r.call == call; });
}

SteamAPICall_t Client::queue_call_result(int id, const void* record, size_t size, bool io_failure) {
    const uint64_t call = ++steam_calls_made;
    queue_callback(id, record, size);
    _queued.back().call = call;
    _queued.back().io_failure = io_failure;
    return call;
}

void Client::run_callbacks() {
    pump();
    watch_root();
    check_lobbies();
    auto queued = std::move(_queued);
    _queued.clear();
    for (auto& q : queued) {
        if (q.call) {
            // A call's answer goes once to those who waited for it.
            std::vector<CallRegistration> waiting;
            std::erase_if(_call_registrations, [&](CallRegistration& r) {
                if (r.call != q.call)
                    return false;
                waiting.push_back(std::move(r));
                return true;
            });
            for (auto& r : waiting)
                r.run(q.record.data(), q.io_failure);
            continue;
        }
        // A callback may register or unregister others: walk a copy.
        auto registrations = _registrations;
        for (auto& r : registrations)
            if (r.id == q.id)
                r.run(q.record.data());
    }
}

bool Client::transmit(const Link& link, const std::vector<uint8_t>& datagram) { return transmit_to(link.port, datagram); }

bool Client::transmit_to(uint16_t port, const std::vector<uint8_t>& datagram) {
    if (_options.drop_outgoing && _options.drop_outgoing(datagram.data(), datagram.size()))
        return true;
    return socket_send_to(_socket, datagram.data(), int(datagram.size()), kSteamLoopback, port) ==
           int(datagram.size());
}

void Client::send_control(const Link& link, uint8_t type, uint8_t send_type, uint32_t sequence) {
    transmit(link, encode_message({MessageType(type), send_type, link.local, link.remote, sequence}, nullptr, 0));
}

void Client::fail(Link& link, uint8_t error) {
    link.failed = true;
    link.failed_at = now();
    // A failed peer keeps nothing but the record of its failure.
    std::deque<Unacked>().swap(link.unacked);
    std::map<uint32_t, std::vector<uint8_t>>().swap(link.early);
    std::deque<std::vector<uint8_t>>().swap(link.held);
    link.stored = 0;
    _known_ports.erase(link.remote);
    P2PSessionConnectFail_t record;
    record.remote = link.remote;
    record.error = error;
    queue_callback(P2PSessionConnectFail_t::k_iCallback, &record, sizeof record);
}

bool Client::send(uint64_t to, const void* data, uint32_t size, int send_type) {
    if (size > kMaxMessageSize || send_type < 0 || send_type > 3 || (size && !data) || !own_id())
        return false;
    auto it = _links.find(to);
    if (it != _links.end() && it->second.failed) {
        if (now() - it->second.failed_at < _options.retry_ms)
            return false;
        _links.erase(it);
        it = _links.end();
    }
    if (it == _links.end()) {
        Link link;
        link.local = own_id();
        link.remote = to;
        link.started = link.checked = now();
        link.we_accepted = true;
        auto peer = to == _user_id || to == _game_server_id ? std::nullopt : _root->find_live(to);
        it = _links.emplace(to, std::move(link)).first;
        if (!peer) {
            fail(it->second, kSessionErrorAbsent);
            return false;
        }
        it->second.process = peer->name;
        it->second.port = peer->record.port;
    }
    Link& link = it->second;
    if (!link.we_accepted) {
        // Answering a peer that asked takes its link.
        accept(to);
    }
    const uint8_t type = uint8_t(link.they_accepted ? MessageType::data : MessageType::connect);
    uint32_t sequence = 0;
    if (steam_is_reliable(uint8_t(send_type))) {
        sequence = link.next_sequence++;
        const auto* bytes = static_cast<const uint8_t*>(data);
        link.unacked.push_back({sequence, std::vector<uint8_t>(bytes, bytes + size), uint8_t(send_type), now(), now()});
    }
    transmit(link, encode_message({MessageType(type), uint8_t(send_type), link.local, to, sequence}, data, size));
    return true;
}

bool Client::available(uint32_t& size) {
    pump();
    if (_inbox.empty())
        return false;
    size = uint32_t(_inbox.front().data.size());
    return true;
}

bool Client::read(void* buffer, uint32_t capacity, uint32_t& size, uint64_t& from) {
    pump();
    if (_inbox.empty())
        return false;
    Message& message = _inbox.front();
    size = uint32_t(std::min<size_t>(capacity, message.data.size()));
    if (size)
        std::memcpy(buffer, message.data.data(), size);
    from = message.from;
    _inbox.pop_front();
    return true;
}

bool Client::accept(uint64_t remote) {
    auto it = _links.find(remote);
    if (it == _links.end() || it->second.failed)
        return false;
    Link& link = it->second;
    if (!link.we_accepted) {
        link.we_accepted = true;
        for (auto& data : link.held) {
            link.stored -= steam_stored_cost(data.size());
            _inbox.push_back({remote, std::move(data)});
        }
        std::deque<std::vector<uint8_t>>().swap(link.held);
    }
    send_control(link, uint8_t(MessageType::accept), 0, 0);
    return true;
}

bool Client::close(uint64_t remote) {
    if (!_links.erase(remote))
        return false;
    std::erase_if(_inbox, [&](const Message& m) { return m.from == remote; });
    return true;
}

size_t Client::stored_bytes(uint64_t remote) const {
    auto it = _links.find(remote);
    return it == _links.end() ? 0 : it->second.stored;
}

bool Client::session_state(uint64_t remote, P2PSessionState_t& state) const {
    auto it = _links.find(remote);
    if (it == _links.end())
        return false;
    const Link& link = it->second;
    state = {};
    state.connection_active = !link.failed && link.they_accepted && link.we_accepted;
    state.connecting = !link.failed && !state.connection_active;
    for (auto& u : link.unacked) {
        state.bytes_queued_for_send += int32_t(u.payload.size());
        ++state.packets_queued_for_send;
    }
    state.remote_ip = kSteamLoopback;
    state.remote_port = link.port;
    return true;
}

bool Client::sender_port_matches(uint64_t from, uint16_t port, std::string& process) {
    auto known = _known_ports.find(from);
    if (known != _known_ports.end() && known->second.second == port) {
        process = known->second.first;
        return true;
    }
    auto live = _root->find_live(from);
    if (!live) {
        _known_ports.erase(from);
        return false;
    }
    _known_ports[from] = {live->name, live->record.port};
    process = live->name;
    return live->record.port == port;
}

void Client::pump() {
    uint8_t datagram[kMessageHeaderSize + kMaxMessageSize + 1];
    for (;;) {
        uint32_t address = 0;
        uint16_t port = 0;
        const int n = socket_recv_from(_socket, datagram, int(sizeof datagram), address, port);
        if (n < 0)
            break;
        if (address != kSteamLoopback) {
            drop(address, "platform::steam::Client::pump drops a datagram from outside 127.0.0.1", "");
            continue;
        }
        receive(datagram, size_t(n), port);
    }
    run_timers();
}

void Client::drop(uint64_t peer, const std::string& kind, const std::string& detail) {
    ++_dropped;
    uint64_t left_out = 0;
    if (_drop_lines.pass(peer, kind, now(), left_out))
        warn(kind + detail + " (" + std::to_string(_dropped) + " dropped)" + RepeatLimiter::left_out_note(left_out));
}

void Client::receive(const uint8_t* datagram, size_t size, uint16_t port) {
    auto message = parse_message(datagram, size);
    if (!message) {
        drop(port, "platform::steam::Client::receive drops a malformed datagram",
             " of " + std::to_string(size) + " bytes from port " + std::to_string(port));
        return;
    }
    const MessageHeader& h = message->header;
    if (h.to == 0 || (h.to != _user_id && h.to != _game_server_id)) {
        drop(port, "platform::steam::Client::receive drops a datagram to another id", " from port " + std::to_string(port));
        return;
    }
    std::string process;
    if (!sender_port_matches(h.from, port, process)) {
        drop(port, "platform::steam::Client::receive drops a datagram whose sender is elsewhere",
             ": " + std::to_string(h.from) + " is not at port " + std::to_string(port));
        return;
    }
    if (h.type == MessageType::lobby_hint || h.type == MessageType::lobby_invite) {
        receive_lobby_message(h, message->data, port);
        return;
    }
    auto it = _links.find(h.from);
    if (it != _links.end() && it->second.failed) {
        if (h.type != MessageType::connect)
            return;
        _links.erase(it); // the peer starts afresh
        it = _links.end();
    }
    if (it == _links.end()) {
        if (h.type != MessageType::connect && h.type != MessageType::data)
            return;
        Link link;
        link.local = h.to;
        link.remote = h.from;
        link.process = process;
        link.port = port;
        link.they_accepted = true;
        link.started = link.checked = now();
        it = _links.emplace(h.from, std::move(link)).first;
    }
    Link& link = it->second;
    switch (h.type) {
    case MessageType::accept:
        link.they_accepted = true;
        return;
    case MessageType::ack:
        std::erase_if(link.unacked, [&](const Unacked& u) { return u.sequence == h.sequence; });
        return;
    case MessageType::data:
        link.they_accepted = true;
        break;
    case MessageType::connect:
        if (link.we_accepted)
            send_control(link, uint8_t(MessageType::accept), 0, 0); // our accept may have been lost
        break;
    case MessageType::lobby_hint:
    case MessageType::lobby_invite:
        return; // taken above, before any link
    }
    std::vector<uint8_t> data(message->data, message->data + message->size);
    if (steam_is_reliable(h.send_type)) {
        receive_reliable(link, h, std::move(data), port);
        return;
    }
    if (!link.we_accepted && !fits_cap(link, data.size())) {
        drop(port, "platform::steam::Client::receive drops a message over the byte cap of a peer",
             " at port " + std::to_string(port));
        return;
    }
    deliver(link, std::move(data));
}

bool Client::fits_cap(const Link& link, size_t size) const {
    return link.stored + steam_stored_cost(size) <= kPeerByteCap;
}

void Client::receive_reliable(Link& link, const MessageHeader& h, std::vector<uint8_t> data, uint16_t port) {
    if (h.sequence < link.expected) {
        send_control(link, uint8_t(MessageType::ack), h.send_type, h.sequence); // a resend of one we have
        return;
    }
    // Refused messages go unacknowledged: a true sender sends them again
    // once the gap before them is filled.
    if (h.sequence - link.expected >= kReceiveWindow) {
        drop(port, "platform::steam::Client::receive drops a message beyond the receive window of a peer",
             " at port " + std::to_string(port));
        return;
    }
    const bool kept = h.sequence != link.expected || !link.we_accepted;
    if (kept && !link.early.count(h.sequence) && !fits_cap(link, data.size())) {
        drop(port, "platform::steam::Client::receive drops a message over the byte cap of a peer",
             " at port " + std::to_string(port));
        return;
    }
    send_control(link, uint8_t(MessageType::ack), h.send_type, h.sequence);
    if (h.sequence != link.expected) {
        const size_t cost = steam_stored_cost(data.size());
        if (link.early.emplace(h.sequence, std::move(data)).second)
            link.stored += cost;
        return;
    }
    deliver(link, std::move(data));
    ++link.expected;
    for (auto next = link.early.find(link.expected); next != link.early.end();
         next = link.early.find(link.expected)) {
        link.stored -= steam_stored_cost(next->second.size());
        deliver(link, std::move(next->second));
        link.early.erase(next);
        ++link.expected;
    }
}

void Client::deliver(Link& link, std::vector<uint8_t> data) {
    if (link.we_accepted) {
        _inbox.push_back({link.remote, std::move(data)});
        return;
    }
    link.stored += steam_stored_cost(data.size());
    link.held.push_back(std::move(data));
    if (!link.requested) {
        link.requested = true;
        P2PSessionRequest_t record;
        record.remote = link.remote;
        queue_callback(P2PSessionRequest_t::k_iCallback, &record, sizeof record);
    }
}

void Client::run_timers() {
    watch_approved();
    const int64_t t = now();
    for (auto& [remote, link] : _links) {
        if (link.failed)
            continue;
        if (t - link.checked >= _options.liveness_ms) {
            link.checked = t;
            // A shared lock had at once: nobody holds the peer's life lock.
            if (HeldLock::try_take(_root->path() + "/live/procs/" + link.process + ".lock", false)) {
                fail(link, kSessionErrorAbsent);
                continue;
            }
        }
        const bool waits_for_accept = link.we_accepted && !link.they_accepted;
        if (waits_for_accept && t - link.started >= _options.connect_timeout_ms) {
            fail(link, kSessionErrorTimeout);
            continue;
        }
        bool late = false;
        for (auto& u : link.unacked) {
            if (t - u.first_sent >= _options.connect_timeout_ms) {
                late = true;
                break;
            }
            if (t - u.last_sent >= _options.resend_ms) {
                u.last_sent = t;
                const uint8_t type = uint8_t(link.they_accepted ? MessageType::data : MessageType::connect);
                transmit(link, encode_message({MessageType(type), u.send_type, link.local, link.remote, u.sequence},
                                              u.payload.data(), u.payload.size()));
            }
        }
        if (late)
            fail(link, kSessionErrorTimeout);
    }
}

} // namespace platform::steam
