#include "network/steam/udp_socket.h"

#include "network/steam/network_text.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/maths/shared_random.h"

#include "platform/steam/steam_api.h"
#include "platform/steam/steam_id.h"

#include <algorithm>
#include <cstdio>

namespace kvl::network::steam {

namespace {
// A fake peer: counted as sent, never handed to Steam.
bool udp_is_fake_peer(const Address& address) { return address.steam_id == 0 && address.port != 0; }

float udp_random_draw() { return float(double(kvl::next_random_state()) / 4294967296.0); }

Datagram udp_copy_datagram(const Address& address, const uint8_t* bytes, size_t size, float due) {
    Datagram datagram;
    datagram.address = address;
    datagram.data.assign(bytes, bytes + size);
    datagram.data.push_back(0);
    datagram.size = int32_t(size);
    datagram.due = due;
    return datagram;
}
} // namespace

UDPSocket::UDPSocket(const NetworkClock& clock) : _clock(clock) {}

UDPSocket::~UDPSocket() { _socket.close(); }

void UDPSocket::bind(int32_t port, int32_t) {
    if (_bound_port == port)
        return;
    if (_bound_port != -1)
        kvl::log_inf << "************************************* UDPSocket::unbind()" << std::endl;
    _bound_port = port;
    // Only for its log line when this machine has no Steam id.
    (void)make_loopback();
    _socket.set_accepting(true);
    kvl::log_inf << "----------------------------------> UDPSocket::BIND()" << std::endl;
}

void UDPSocket::unbind() {
    kvl::log_inf << "************************************* UDPSocket::unbind()" << std::endl;
    _bound_port = -1;
}

void UDPSocket::set_mode(int32_t state) {
    switch (state) {
    case 0: _socket.close(); break;
    case 1: _socket.set_server(); break;
    case 2: _socket.set_client(); break;
    default: KVL_CHECK_MSG(state >= 0 && state <= 2, "Come again ?");
    }
    _mode = state;
}

void UDPSocket::send_to(const Address& to, const uint8_t* bytes, size_t size) {
    _bytes_sent += int32_t(size) + HEADER_BYTES;
    if (!_simulation_on) {
        _outgoing.push_back(udp_copy_datagram(to, bytes, size, 0.0f));
        return;
    }
    const float now = _clock.now();
    const float r1 = udp_random_draw();
    const float r2 = udp_random_draw();
    if (r1 < _loss)
        return;
    const float latency = (1.0f - r2) * _latency_min + r2 * _latency_max;
    if (_link_free_time < now)
        _link_free_time = now;
    if (_bandwidth != 0.0f && _link_free_time - now > float(_backlog_limit) / _bandwidth * 0.008f)
        return;
    Datagram datagram = udp_copy_datagram(to, bytes, size, latency + _link_free_time);
    if (_bandwidth != 0.0f)
        _link_free_time += float(int32_t(size) + HEADER_BYTES) / _bandwidth * 0.008f;
    if (!_out_of_order) {
        _outgoing.push_back(std::move(datagram));
        return;
    }
    auto later = std::find_if(_outgoing.begin(), _outgoing.end(),
                              [&](const Datagram& queued) { return queued.due > datagram.due; });
    _outgoing.insert(later, std::move(datagram));
}

void UDPSocket::update() {
    if (!is_bound()) {
        kvl::log_inf << "kvl::network::steam::UDPSocket::update" << " dismissing, UNBOUND!" << std::endl;
        return;
    }
    flush_sends();
    receive_all();
}

void UDPSocket::flush_sends() {
    const float now = _clock.now();
    while (!_outgoing.empty()) {
        Datagram& front = _outgoing.front();
        if (_simulation_on && front.due > now)
            return;
        const int32_t result = udp_is_fake_peer(front.address)
                                   ? front.size
                                   : _socket.send_to(front.data.data(), front.size, front.address, _send_type);
        if (result < 0 && _socket.is_failed_peer(front.address.steam_id)) {
            kvl::log_err << "[UDPSocket] send error " << _socket.last_error_string() << std::endl;
            const Address bad = front.address;
            if (std::none_of(_bad_addresses.begin(), _bad_addresses.end(),
                             [&](const Address& listed) { return listed.steam_id == bad.steam_id; }))
                _bad_addresses.push_back(bad);
            _outgoing.pop_front();
            return;
        }
        _outgoing.pop_front();
    }
}

void UDPSocket::receive_all() {
    static uint8_t buffer[RECEIVE_BUFFER_BYTES];
    for (;;) {
        Address from;
        const int32_t size = _socket.receive_from(buffer, RECEIVE_BUFFER_BYTES, from);
        if (size <= 0)
            return;
        _incoming.push_back(udp_copy_datagram(from, buffer, size_t(size), 0.0f));
    }
}

void UDPSocket::clear_queues() {
    _outgoing.clear();
    _incoming.clear();
}

Address UDPSocket::make_loopback() {
    uint64_t id = 0;
    if (ISteamGameServer* server = SteamGameServer())
        id = server->GetSteamID();
    else if (ISteamUser* user = SteamUser())
        id = user->GetSteamID();
    if (!platform::steam::id_is_valid(id)) {
        kvl::log_err << "kvl::network::steam::UDPSocket::make_loopback" << ", Invalid SteamId" << std::endl;
        id = 0;
    }
    return Address{id, LOOPBACK_PORT};
}

Address UDPSocket::make_address(const std::string& text, int32_t port) {
    uint64_t id = 0;
    if (!kvl::network::parse_steam_id(text.c_str(), id)) {
        kvl::log_err << "[SteamUDPSocket] makeaddress " << text << std::endl;
        return Address{0, 0};
    }
    return Address{id, uint32_t(port)};
}

void UDPSocket::make_broadcast() {
    constexpr bool implemented = false;
    KVL_CHECK_MSG(implemented, "UDPSocket::make_broadcast( ... ) not implemented!");
    throw 0; // unreachable: the check always fails
}

void UDPSocket::update_simulation_on() {
    _simulation_on = _bandwidth != 0.0f || _loss != 0.0f || _latency_min != 0.0f || _latency_max != 0.0f ||
                     _out_of_order;
}

void UDPSocket::set_simulated_bandwidth(float kilobits_per_second) {
    _bandwidth = kilobits_per_second;
    update_simulation_on();
}

void UDPSocket::set_simulated_packet_loss(float percent) {
    _loss = percent * 0.01f;
    update_simulation_on();
}

void UDPSocket::set_simulated_latency(float minimum_ms, float maximum_ms) {
    _latency_min = minimum_ms * 0.001f;
    _latency_max = maximum_ms * 0.001f;
    update_simulation_on();
}

void UDPSocket::set_simulated_out_of_order(bool out_of_order) {
    _out_of_order = out_of_order;
    update_simulation_on();
}

} // namespace kvl::network::steam
