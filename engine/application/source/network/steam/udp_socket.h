#pragma once
// The session's datagram socket over Steam messages: datagrams queue and
// leave once per frame, arrivals are drained into a queue, peers whose
// sessions failed are reported, and a poor link (bandwidth, latency, loss,
// reordering) can be imitated for testing.
#include "network/datagram_sender.h"
#include "network/steam/steam_socket.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace kvl::network::steam {

struct Datagram {
    Address address; // destination, or sender of a received one
    std::vector<uint8_t> data; // one byte longer than the datagram, the extra 0
    int32_t size = 0;
    float due = 0.0f; // "wall_running" seconds; 0 when received
};

class UDPSocket : public DatagramSender {
public:
    static constexpr uint32_t LOOPBACK_PORT = 77;
    static constexpr int32_t HEADER_BYTES = 28;
    static constexpr int32_t RECEIVE_BUFFER_BYTES = 3000;

    explicit UDPSocket(const NetworkClock& clock = wall_running_clock());
    ~UDPSocket() override;
    UDPSocket(const UDPSocket&) = delete;
    UDPSocket& operator=(const UDPSocket&) = delete;

    void bind(int32_t port, int32_t ignored = 0);
    void unbind();
    bool is_bound() const { return _bound_port != -1; }
    int32_t bound_port() const { return _bound_port; }
    // 0 disconnected, 1 server, 2 client.
    void set_mode(int32_t state);
    int32_t mode() const { return _mode; }
    void set_send_type(int32_t send_type) { _send_type = send_type; }
    int32_t send_type() const { return _send_type; }

    void send_to(const Address& to, const uint8_t* bytes, size_t size) override;
    void update();
    void flush_sends();
    void receive_all();

    std::deque<Datagram>& incoming() { return _incoming; }
    const std::deque<Datagram>& outgoing() const { return _outgoing; }
    void clear_queues();
    std::vector<Address>& bad_addresses() { return _bad_addresses; }

    static Address make_loopback();
    static Address make_address(const std::string& text, int32_t port);
    [[noreturn]] static void make_broadcast();

    void set_simulated_bandwidth(float kilobits_per_second);
    void set_simulated_packet_loss(float percent);
    void set_simulated_latency(float minimum_ms, float maximum_ms);
    void set_simulated_out_of_order(bool out_of_order);
    bool simulation_on() const { return _simulation_on; }

    int32_t bytes_sent() const { return _bytes_sent; }
    void set_bytes_sent(int32_t bytes) { _bytes_sent = bytes; }
    Socket& socket() { return _socket; }

private:
    void update_simulation_on();

    const NetworkClock& _clock;
    int32_t _send_type = 2;
    int32_t _mode = 0;
    Socket _socket;
    int32_t _bound_port = -1;
    std::deque<Datagram> _outgoing;
    std::deque<Datagram> _incoming;
    std::vector<Address> _bad_addresses;
    bool _simulation_on = false;
    float _bandwidth = 0.0f;
    float _loss = 0.0f;
    float _latency_min = 0.0f;
    float _latency_max = 0.0f;
    bool _out_of_order = false;
    float _link_free_time = 0.0f;
    int32_t _backlog_limit = 4800;
    int32_t _bytes_sent = 0;
};

} // namespace kvl::network::steam
