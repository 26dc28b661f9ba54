#pragma once
// One peer's state: turns the packets handed to it into datagrams of at most
// 1200 bytes and the datagrams that arrive back into handled packets, with
// acknowledgements, reliable groups, ordered sequences and the handshake
// that opens them.
#include "network/connection_statistics.h"
#include "network/datagram_sender.h"
#include "network/packet_receivers.h"
#include "network/packet_senders.h"
#include "platform/network/repeat_limiter.h"

#include <deque>
#include <memory>

struct lua_State;

struct ConnectionSettings {
    float rate = 64.0f;
    int32_t unreliable_flush_budget = 500;
    int32_t resend_delay = 4;
    float body_position_threshold = 5.0f;
    float body_linear_threshold = 10.0f;
    float body_angular_threshold = 0.3f;
    int32_t sync_budget = 0;
    int32_t resend_credits_per_tick = 1;

    explicit ConnectionSettings(float kilobits_per_second = 64.0f);
};

class Connection {
public:
    static constexpr size_t DATAGRAM_BYTES = 1200;

    Connection(const Address& peer, DatagramSender& socket, const NetworkClock& clock = wall_running_clock());
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Queues the packet by its delivery, or on the loopback connection handles
    // it at once. One too large for a datagram is refused with an ERR line.
    void send(Packet* packet);
    // Reads one datagram from the peer and hands its packets on.
    void read_datagram(const uint8_t* bytes, size_t size);
    // Statistics, sender ticks and handshake requests, before writing.
    void update();
    void flush_unreliable();
    // Writes and sends one datagram; false when it carried no packet.
    bool write_datagram(int32_t budget);
    bool can_send_more() const;
    bool is_lost();
    void set_timeout(int32_t seconds);
    int32_t timeout() const { return _timeout; }
    // When the timeout was last set.
    float timeout_start() const { return _timeout_start; }
    // Fills the table at the given stack index with the connection's figures.
    void qos(lua_State* L, int table) const;

    // The connection that loopback packets are handled with; this one by default.
    void set_loopback_connection(Connection* connection) { _loopback = connection; }

    // Calls the packet's handle; every received packet that is handed on
    // passes here.
    void hand_on(Packet& packet, uint16_t datagram);
    // Test seam: sees each packet handed on, before its handle.
    using HandOnObserver = void (*)(void* context, const Packet& packet);
    void set_hand_on_observer(HandOnObserver observer, void* context) {
        _observer = observer;
        _observer_context = context;
    }

    // Handshake steps that the handshake packets take.
    void on_wants_to_send_ordered();
    void on_wants_to_send_ordered_delivered();
    void on_cannot_receive_ordered();

    // Whether a line about the peer's malformed input of that kind may be
    // written now (once a second); note tells those left out since.
    bool malformed_line_due(const char* kind, std::string& note);

    const Address& peer() const { return _peer; }
    float now() const { return _clock.now(); }
    bool may_send_ordered() const { return _may_send_ordered; }
    bool may_receive_ordered() const { return _may_receive_ordered; }
    uint16_t datagram_number() const { return _datagram_number; }
    ConnectionStatistics& statistics() { return _statistics; }
    const ConnectionSettings& settings() const { return _settings; }
    UnreliablePacketSender& unreliable_sender() { return *_unreliable; }
    ReliablePacketSender& reliable_sender() { return *_reliable; }
    ReliablePacketSender& ordered_sender() { return *_ordered; }
    ReliablePacketReceiver& reliable_receiver() { return *_reliable_receiver; }
    OrderedPacketReceiver& ordered_receiver() { return *_ordered_receiver; }
    float last_activity() const { return _last_activity; }
    int32_t handshake_requests() const { return _request_count; }
    size_t recent_sends() const { return _recent.size(); }
    int32_t round_robin() const { return _round_robin; }
    void set_round_robin(int32_t position) { _round_robin = position; }

private:
    struct RecentSend {
        float time = 0.0f;
        PacketRef<Packet> packet;
    };

    // Writes chosen from index first on.
    void write_packets(kvl::BytePacker& packer, const std::vector<TransmissionRef>& chosen, size_t first,
                       bool& wants_ack);
    void dispatch(Packet& packet, uint16_t datagram, bool& ack_owed, bool& refusal_owed);
    void request_handshake();

    Address _peer;
    DatagramSender& _socket;
    const NetworkClock& _clock;
    ConnectionSettings _settings;
    std::unique_ptr<UnreliablePacketSender> _unreliable;
    std::unique_ptr<UnreliablePacketSender> _handshake;
    std::unique_ptr<ReliablePacketSender> _reliable;
    std::unique_ptr<ReliablePacketSender> _ordered;
    std::unique_ptr<UnreliablePacketReceiver> _unreliable_receiver;
    std::unique_ptr<ReliablePacketReceiver> _reliable_receiver;
    std::unique_ptr<OrderedPacketReceiver> _ordered_receiver;
    uint16_t _datagram_number = 0;
    ConnectionStatistics _statistics;
    float _last_activity = 0.0f;
    bool _may_send_ordered = false;
    bool _may_receive_ordered = false;
    float _receivers_reset_time = -1000.0f;
    float _ordered_restart_time = -1000.0f;
    float _last_request_time = -1000.0f;
    float _first_request_time = 0.0f;
    int32_t _request_count = 0;
    int32_t _timeout = 3000;
    float _timeout_start = 0.0f;
    std::deque<RecentSend> _recent;
    int32_t _round_robin = 0;
    Connection* _loopback = this;
    platform::RepeatLimiter _malformed_lines;
    HandOnObserver _observer = nullptr;
    void* _observer_context = nullptr;
    // The packets of the datagram being written; its storage is kept.
    std::vector<TransmissionRef> _chosen;
};
