#pragma once
// The send side of a connection: queues of transmissions, the history of
// tracked packets per datagram, and the reliable and ordered groups that are
// resent until acknowledged.
#include "network/packet.h"

#include <deque>
#include <vector>

class Connection;
struct ConnectionSettings;

class TransmissionPacket : public kvl::ReferenceCounted {
public:
    enum State : int32_t { queued = 1, sent = 2, delivered = 3, lost = 4, received = 5 };

    explicit TransmissionPacket(Packet* packet) : packet(packet) {}

    PacketRef<Packet> packet;
    uint16_t datagram = 0;
    int32_t state = queued;
    int32_t send_count = 0;
};
using TransmissionRef = PacketRef<TransmissionPacket>;

class PacketSender {
public:
    struct HistoryEntry {
        uint16_t datagram = 0;
        std::vector<TransmissionRef> transmissions;
        float send_time = 0.0f;
    };

    explicit PacketSender(Connection& connection) : _connection(connection) {}
    virtual ~PacketSender() = default;

    virtual void enqueue(TransmissionPacket* transmission);
    // Chooses what goes into the datagram being written.
    virtual void collect(std::vector<TransmissionRef>& out, uint16_t datagram, int32_t left, int32_t left_at_start) = 0;
    virtual void on_acknowledged(uint16_t datagram);
    virtual void tick() {}
    virtual bool is_overdue(float seconds) const { return (void)seconds, false; }
    virtual bool has_data() const { return !_queue.empty(); }
    virtual int32_t pending_count() const { return static_cast<int32_t>(_queue.size()); }

    size_t history_size() const { return _history.size(); }
    const std::vector<TransmissionRef>& queued() const { return _queue; }

protected:
    // Records the tracked ones among out from index first on, first giving
    // up history entries past 100 or older than 4 seconds.
    void record_history(const std::vector<TransmissionRef>& out, size_t first, uint16_t datagram);
    // An empty list that keeps the storage of one given back: a datagram's
    // lists cost no allocation once the connection runs.
    std::vector<TransmissionRef> spare_list();
    void give_back(std::vector<TransmissionRef>& list);

    Connection& _connection;
    std::vector<TransmissionRef> _queue;
    std::deque<HistoryEntry> _history;
    std::vector<std::vector<TransmissionRef>> _spare;
};

class UnreliablePacketSender : public PacketSender {
public:
    using PacketSender::PacketSender;
    void collect(std::vector<TransmissionRef>& out, uint16_t datagram, int32_t left, int32_t left_at_start) override;
};

class ReliablePacketSender : public PacketSender {
public:
    enum Mode : uint8_t { reliable_mode = 0, ordered_mode = 1 };
    struct Group {
        uint16_t id = 0;
        std::vector<TransmissionRef> transmissions;
        int32_t size = 0;
        float first_sent = 0.0f;
        int32_t resend_tick = 0;
    };

    ReliablePacketSender(Connection& connection, Mode mode, const ConnectionSettings& settings);

    void collect(std::vector<TransmissionRef>& out, uint16_t datagram, int32_t left, int32_t left_at_start) override;
    void tick() override;
    bool is_overdue(float seconds) const override;
    bool has_data() const override;
    int32_t pending_count() const override;

    uint16_t next_group_id() const { return _next_group_id; }
    size_t pending_groups() const { return _pending.size(); }

private:
    Packet* make_id_packet(uint16_t id) const;

    Mode _mode;
    uint16_t _next_group_id = 0;
    int32_t _tick_counter = 0;
    int32_t _resend_credits = 0;
    std::deque<Group> _pending;
    // The positions of the groups resent in one datagram.
    std::vector<size_t> _resent;
    const ConnectionSettings& _settings;
};
