#include "network/connection.h"

#include "network/handshake_packets.h"
#include "network/packet_error.h"
#include "network/packet_factory.h"
#include "network/simple_packet.h"

#include "korvelx/utility/log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {
// One datagram is written at a time, on the main thread.
uint8_t g_datagram_buffer[Connection::DATAGRAM_BYTES];
constexpr int32_t k_datagram_header_bytes = 28;
} // namespace

ConnectionSettings::ConnectionSettings(float kilobits_per_second)
    : rate(kilobits_per_second),
      sync_budget(static_cast<int32_t>(std::trunc(std::max(kilobits_per_second, 8.0f) * 1000.0f * 0.004166667f))) {}

Connection::Connection(const Address& peer, DatagramSender& socket, const NetworkClock& clock)
    : _peer(peer), _socket(socket), _clock(clock), _settings(64.0f),
      _unreliable(std::make_unique<UnreliablePacketSender>(*this)),
      _handshake(std::make_unique<UnreliablePacketSender>(*this)),
      _reliable(std::make_unique<ReliablePacketSender>(*this, ReliablePacketSender::reliable_mode, _settings)),
      _ordered(std::make_unique<ReliablePacketSender>(*this, ReliablePacketSender::ordered_mode, _settings)),
      _unreliable_receiver(std::make_unique<UnreliablePacketReceiver>()),
      _reliable_receiver(std::make_unique<ReliablePacketReceiver>()),
      _ordered_receiver(std::make_unique<OrderedPacketReceiver>()), _statistics(clock), _last_activity(clock.now()) {}

Connection::~Connection() = default;

void Connection::send(Packet* packet) {
    PacketRef<Packet> held(packet);
    const float now = _clock.now();
    _last_activity = now;
    while (!_recent.empty() && now - _recent.front().time > 10.0f)
        _recent.pop_front();

    if (_peer.is_loopback()) {
        _loopback->hand_on(*packet, _datagram_number);
        return;
    }
    // A packet that no datagram can hold would be written for ever.
    const int32_t limit = packet->delivery() == unreliable ? MAX_UNRELIABLE_PACKET_BYTES : MAX_RELIABLE_PACKET_BYTES;
    if (packet->wire_size() > limit) {
        kvl::log_err << "[Connection] Refusing " << packet->printed() << " of " << packet->wire_size()
                     << " bytes: a datagram holds at most " << limit << std::endl;
        return;
    }
    switch (packet->delivery()) {
    case unreliable:
        _unreliable->enqueue(new TransmissionPacket(packet));
        break;
    case reliable:
        _reliable->enqueue(new TransmissionPacket(packet));
        _recent.push_back(RecentSend{now, std::move(held)});
        break;
    case ordered:
        _ordered->enqueue(new TransmissionPacket(packet));
        _recent.push_back(RecentSend{now, std::move(held)});
        break;
    }
}

void Connection::write_packets(kvl::BytePacker& packer, const std::vector<TransmissionRef>& chosen, size_t first,
                               bool& wants_ack) {
    for (size_t i = first; i < chosen.size(); ++i) {
        const TransmissionRef& t = chosen[i];
        Packet& packet = *t->packet;
        packer.write_u8(packet.kind());
        if (packet.packed_size() > 0)
            packer.write(packet.packed_bytes(), size_t(packet.packed_size()));
        if (t->state != TransmissionPacket::delivered)
            t->state = TransmissionPacket::sent;
        ++t->send_count;
        t->datagram = _datagram_number;
        wants_ack = wants_ack || packet.wants_ack();
    }
}

bool Connection::write_datagram(int32_t budget) {
    _datagram_number = static_cast<uint16_t>(_datagram_number + 1);
    kvl::BytePacker packer(g_datagram_buffer, sizeof g_datagram_buffer);
    packer.write_u16(_datagram_number);
    if (!_may_send_ordered && !_peer.is_loopback())
        _handshake->enqueue(new TransmissionPacket(make_packet<WantsToSendOrderedPacket>()));

    bool wants_ack = false;
    const int32_t at_start = static_cast<int32_t>(packer.left());
    std::vector<TransmissionRef>& chosen = _chosen;
    chosen.clear();
    _handshake->collect(chosen, _datagram_number, at_start, at_start);
    write_packets(packer, chosen, 0, wants_ack);
    size_t written = chosen.size();
    _unreliable->collect(chosen, _datagram_number, int32_t(packer.left()), at_start);
    write_packets(packer, chosen, written, wants_ack);
    written = chosen.size();

    if (_may_send_ordered) {
        const int32_t share = std::min(budget, int32_t(packer.left()));
        const size_t before = packer.size();
        _reliable->collect(chosen, _datagram_number, share, at_start);
        write_packets(packer, chosen, written, wants_ack);
        written = chosen.size();
        const int32_t used = int32_t(packer.size() - before);
        _ordered->collect(chosen, _datagram_number, share - used, at_start);
        write_packets(packer, chosen, written, wants_ack);
    }
    const size_t packets = chosen.size();
    // The senders' queues, groups and history hold what they still need.
    chosen.clear();

    const int32_t size = static_cast<int32_t>(packer.size());
    if (wants_ack)
        _statistics.on_sent_wanting_ack(_datagram_number, size + k_datagram_header_bytes);
    _socket.send_to(_peer, g_datagram_buffer, packer.size());
    _statistics.add_sent(size + k_datagram_header_bytes);
    return packets > 0;
}

void Connection::hand_on(Packet& packet, uint16_t datagram) {
    if (_observer)
        _observer(_observer_context, packet);
    packet.handle(*this, datagram);
}

void Connection::flush_unreliable() {
    while (_unreliable->has_data())
        write_datagram(_settings.unreliable_flush_budget);
}

bool Connection::can_send_more() const {
    return _statistics.throttling_disabled() || _statistics.window() > float(_statistics.unacknowledged());
}

void Connection::dispatch(Packet& packet, uint16_t datagram, bool& ack_owed, bool& refusal_owed) {
    switch (packet.kind()) {
    case 0: {
        const uint16_t n = static_cast<AcknowledgePacket&>(packet).value();
        _handshake->on_acknowledged(n);
        _unreliable->on_acknowledged(n);
        _reliable->on_acknowledged(n);
        _ordered->on_acknowledged(n);
        _statistics.on_acknowledged(n);
        return;
    }
    case 1:
        _reliable_receiver->on_group_id(static_cast<ReliableIdPacket&>(packet).value());
        return;
    case 2:
        _ordered_receiver->on_sequence(static_cast<OrderedSeqnoPacket&>(packet).value());
        return;
    default:
        break;
    }
    switch (packet.delivery()) {
    case unreliable:
        _unreliable_receiver->receive(packet, datagram, *this);
        break;
    case reliable:
        if (_may_receive_ordered)
            _reliable_receiver->receive(packet, datagram, *this);
        else
            refusal_owed = true;
        break;
    case ordered:
        if (_may_receive_ordered)
            _ordered_receiver->receive(packet, datagram, *this);
        else
            refusal_owed = true;
        break;
    }
    if (packet.wants_ack())
        ack_owed = true;
}

void Connection::read_datagram(const uint8_t* bytes, size_t size) {
    _last_activity = _clock.now();
    _statistics.add_received(static_cast<int32_t>(size) + k_datagram_header_bytes);
    kvl::ByteUnpacker unpacker(bytes, size);
    const uint16_t number = unpacker.read_u16();
    bool ack_owed = false;
    bool refusal_owed = false;
    while (unpacker.left() > 0) {
        const int32_t kind = unpacker.read_u8();
        PacketRef<Packet> packet(PacketFactory::make(kind, true));
        if (!packet) {
            std::string note;
            if (!malformed_line_due("kind", note))
                return;
            PacketFactory::make(kind); // the factory's own line
            std::string hex;
            char digits[3];
            for (size_t i = 0; i < size; ++i) {
                std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
                hex += digits;
            }
            kvl::log_err << "[Connection] Failed to make packet " << kind << " in datagram " << hex << " sent from "
                         << _peer.steam_id << note << std::endl;
            return;
        }
        try {
            const size_t start = unpacker.position();
            packet->unpack(unpacker, this);
            packet->set_received_size(static_cast<int32_t>(unpacker.position() - start));
            dispatch(*packet, number, ack_owed, refusal_owed);
        } catch (const PacketError& error) {
            // What follows a malformed payload cannot be told from its tail:
            // the rest of the datagram is dropped unacknowledged, so the peer
            // resends what was reliable in it.
            std::string note;
            if (malformed_line_due("error", note))
                kvl::log_err << "[Network] Received packet with error " << error.text() << " from " << _peer.steam_id
                             << note << std::endl;
            return;
        }
    }
    _ordered_receiver->deliver_held(*this);
    if (ack_owed)
        send(make_packet<AcknowledgePacket>(number));
    if (refusal_owed) {
        kvl::log_inf << "[Network] Queueing (CannotReceiveOrdered) " << _peer.steam_id << std::endl;
        send(make_packet<CannotReceiveOrderedPacket>());
    }
}

bool Connection::malformed_line_due(const char* kind, std::string& note) {
    uint64_t left_out = 0;
    const auto now_ms = static_cast<int64_t>(double(_clock.now()) * 1000.0);
    if (!_malformed_lines.pass(0, kind, now_ms, left_out))
        return false;
    note = platform::RepeatLimiter::left_out_note(left_out);
    return true;
}

void Connection::request_handshake() {
    const float now = _clock.now();
    if (_request_count == 0) {
        _first_request_time = now;
        _last_request_time = -1000.0f;
    }
    if (now - _last_request_time > 0.1f * (now - _first_request_time)) {
        send(make_packet<WantsToSendOrderedPacket>());
        ++_request_count;
        _last_request_time = now;
    }
}

void Connection::update() {
    _statistics.add_update();
    _handshake->tick();
    _unreliable->tick();
    _reliable->tick();
    _ordered->tick();
    if ((_reliable->has_data() || _ordered->has_data()) && !_may_send_ordered)
        request_handshake();
}

bool Connection::is_lost() {
    const float now = _clock.now();
    if (now > _timeout_start + float(_timeout) &&
        (_reliable->is_overdue(float(_timeout)) || _ordered->is_overdue(float(_timeout)))) {
        kvl::log_err << "[Network] Lost connection -- could not deliver reliable message " << _peer.steam_id
                     << std::endl;
        return true;
    }
    if (!_may_send_ordered && _request_count > 0 && now - _first_request_time > float(_timeout)) {
        kvl::log_err << "[Network] Lost connection -- no reply for WantsToSendOrdered " << _peer.steam_id
                     << std::endl;
        return true;
    }
    return false;
}

void Connection::set_timeout(int32_t seconds) {
    _timeout = seconds;
    _timeout_start = _clock.now();
}

void Connection::on_wants_to_send_ordered() {
    const float now = _clock.now();
    if (now - _receivers_reset_time < 10.0f)
        return;
    _reliable_receiver = std::make_unique<ReliablePacketReceiver>();
    _ordered_receiver = std::make_unique<OrderedPacketReceiver>();
    _may_receive_ordered = true;
    _receivers_reset_time = now;
}

void Connection::on_wants_to_send_ordered_delivered() {
    _may_send_ordered = true;
    _request_count = 0;
}

void Connection::on_cannot_receive_ordered() {
    const float now = _clock.now();
    kvl::log_inf << "[Network] Received (CannotReceiveOrdered) " << _peer.steam_id << std::endl;
    if (now - _ordered_restart_time < 10.0f) {
        kvl::log_inf << "[Network] -- Ignored because we recently received this request." << std::endl;
        return;
    }
    kvl::log_inf << "[Network] -- Restarting ordered sender -- we must ask before sending ordered." << std::endl;
    _ordered = std::make_unique<ReliablePacketSender>(*this, ReliablePacketSender::ordered_mode, _settings);
    std::deque<RecentSend> recent = std::move(_recent);
    _recent.clear();
    for (const RecentSend& entry : recent)
        if (now - entry.time < 10.0f)
            send(entry.packet.get());
    _may_send_ordered = false;
    _request_count = 0;
    _ordered_restart_time = now;
}
