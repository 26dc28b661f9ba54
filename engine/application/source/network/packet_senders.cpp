#include "network/packet_senders.h"

#include "network/connection.h"
#include "network/simple_packet.h"

#include <algorithm>

void PacketSender::enqueue(TransmissionPacket* transmission) {
    transmission->state = TransmissionPacket::queued;
    _queue.emplace_back(transmission);
}

void PacketSender::on_acknowledged(uint16_t datagram) {
    auto entry = std::find_if(_history.begin(), _history.end(),
                              [datagram](const HistoryEntry& e) { return e.datagram == datagram; });
    if (entry == _history.end())
        return;
    // Taken out first: a packet's on_delivered may send and so touch this sender.
    std::vector<TransmissionRef> transmissions = std::move(entry->transmissions);
    _history.erase(entry);
    for (const TransmissionRef& t : transmissions) {
        const bool was_delivered = t->state == TransmissionPacket::delivered;
        t->state = TransmissionPacket::delivered;
        if (!was_delivered)
            t->packet->on_delivered(_connection, datagram);
    }
    give_back(transmissions);
}

std::vector<TransmissionRef> PacketSender::spare_list() {
    if (_spare.empty())
        return {};
    std::vector<TransmissionRef> list = std::move(_spare.back());
    _spare.pop_back();
    return list;
}

void PacketSender::give_back(std::vector<TransmissionRef>& list) {
    // A few lists cover the datagrams in flight between two acknowledgements.
    constexpr size_t kept_lists = 16;
    list.clear();
    if (_spare.size() < kept_lists && list.capacity() > 0)
        _spare.push_back(std::move(list));
}

void PacketSender::record_history(const std::vector<TransmissionRef>& out, size_t first, uint16_t datagram) {
    std::vector<TransmissionRef> tracked = spare_list();
    for (size_t i = first; i < out.size(); ++i)
        if (out[i]->packet->is_tracked())
            tracked.push_back(out[i]);
    if (tracked.empty()) {
        give_back(tracked);
        return;
    }
    const float now = _connection.now();
    while (!_history.empty() && (_history.size() > 100 || now - _history.front().send_time > 4.0f)) {
        HistoryEntry old = std::move(_history.front());
        _history.pop_front();
        for (const TransmissionRef& t : old.transmissions) {
            if (t->packet->delivery() != unreliable || t->state == TransmissionPacket::delivered)
                continue;
            t->state = TransmissionPacket::lost;
            t->packet->on_lost(_connection, old.datagram);
        }
        give_back(old.transmissions);
    }
    _history.push_back(HistoryEntry{datagram, std::move(tracked), now});
}

void UnreliablePacketSender::collect(std::vector<TransmissionRef>& out, uint16_t datagram, int32_t left, int32_t) {
    const size_t first = out.size();
    // The queue is compacted in place: what stays keeps its order.
    size_t kept = 0;
    for (size_t i = 0; i < _queue.size(); ++i) {
        TransmissionRef& t = _queue[i];
        if (!t->packet->is_wanted())
            continue;
        const int32_t size = t->packet->wire_size();
        if (size <= left) {
            left -= size;
            out.push_back(std::move(t));
        } else {
            if (kept != i)
                _queue[kept] = std::move(t);
            ++kept;
        }
    }
    _queue.resize(kept);
    record_history(out, first, datagram);
}

ReliablePacketSender::ReliablePacketSender(Connection& connection, Mode mode, const ConnectionSettings& settings)
    : PacketSender(connection), _mode(mode), _resend_credits(settings.resend_credits_per_tick), _settings(settings) {}

Packet* ReliablePacketSender::make_id_packet(uint16_t id) const {
    if (_mode == ordered_mode)
        return make_packet<OrderedSeqnoPacket>(id);
    return make_packet<ReliableIdPacket>(id);
}

void ReliablePacketSender::collect(std::vector<TransmissionRef>& out, uint16_t datagram, int32_t left,
                                   int32_t left_at_start) {
    constexpr int32_t id_packet_size = 3;
    const size_t first = out.size();
    const int32_t left_before = left;

    // A new group from the queue, which is compacted in place.
    Group group;
    group.transmissions = spare_list();
    int32_t room = left - id_packet_size;
    bool stopped = false;
    size_t kept = 0;
    for (size_t i = 0; i < _queue.size(); ++i) {
        TransmissionRef& t = _queue[i];
        if (!stopped) {
            if (!t->packet->is_wanted())
                continue;
            const int32_t size = t->packet->wire_size();
            if (size <= room) {
                room -= size;
                group.size += size;
                group.transmissions.push_back(std::move(t));
                continue;
            }
            // Ordered packets keep their order: the first that does not fit ends the group.
            if (_mode == ordered_mode)
                stopped = true;
        }
        if (kept != i)
            _queue[kept] = std::move(t);
        ++kept;
    }
    _queue.resize(kept);
    if (!group.transmissions.empty()) {
        group.id = _next_group_id++;
        group.first_sent = _connection.now();
        group.resend_tick = _settings.resend_delay + _tick_counter;
        out.emplace_back(new TransmissionPacket(make_id_packet(group.id)));
        out.insert(out.end(), group.transmissions.begin(), group.transmissions.end());
        left -= group.size + id_packet_size;
        _pending.push_back(std::move(group));
    } else {
        give_back(group.transmissions);
        if (left_before == left_at_start)
            --_resend_credits;
    }

    // Resends of due groups, oldest first.
    _resent.clear();
    for (size_t i = 0; i < _pending.size(); ++i) {
        Group& due = _pending[i];
        if (due.resend_tick > _tick_counter)
            break;
        if (due.size + id_packet_size > left)
            continue;
        out.emplace_back(new TransmissionPacket(make_id_packet(due.id)));
        out.insert(out.end(), due.transmissions.begin(), due.transmissions.end());
        left -= due.size + id_packet_size;
        due.resend_tick = _settings.resend_delay + int32_t(_history.size() / 10) + _tick_counter;
        _resent.push_back(i);
    }
    for (auto it = _resent.rbegin(); it != _resent.rend(); ++it) {
        Group moved = std::move(_pending[*it]);
        _pending.erase(_pending.begin() + std::ptrdiff_t(*it));
        _pending.push_back(std::move(moved));
    }
    // The moved groups went to the end newest first; put them back in their order.
    if (_resent.size() > 1)
        std::reverse(_pending.end() - std::ptrdiff_t(_resent.size()), _pending.end());
    // The group id packets are not tracked: the history holds the groups' packets.
    record_history(out, first, datagram);
}

void ReliablePacketSender::tick() {
    _resend_credits = _settings.resend_credits_per_tick;
    ++_tick_counter;
    size_t kept = 0;
    for (size_t i = 0; i < _pending.size(); ++i) {
        Group& g = _pending[i];
        if (g.transmissions.empty() || g.transmissions.front()->state == TransmissionPacket::delivered) {
            give_back(g.transmissions);
            continue;
        }
        if (kept != i)
            _pending[kept] = std::move(g);
        ++kept;
    }
    _pending.resize(kept);
}

bool ReliablePacketSender::is_overdue(float seconds) const {
    const float now = _connection.now();
    for (const Group& g : _pending)
        if (now - g.first_sent > seconds)
            return true;
    return false;
}

bool ReliablePacketSender::has_data() const {
    if (!_queue.empty())
        return true;
    return !_pending.empty() && _pending.front().resend_tick <= _tick_counter && _resend_credits > 0;
}

int32_t ReliablePacketSender::pending_count() const {
    int32_t count = static_cast<int32_t>(_queue.size());
    for (const Group& g : _pending)
        count += static_cast<int32_t>(g.transmissions.size());
    return count;
}
