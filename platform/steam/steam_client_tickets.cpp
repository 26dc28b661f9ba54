// The ticket side of a participant: making tickets for game servers, and a
// game server's check of the tickets its users send.
#include <sys/random.h>

#include <cstring>
#include <ctime>

#include "platform/steam/steam_bytes.h"
#include "platform/steam/steam_client.h"
#include "platform/steam/steam_log.h"
#include "platform/steam/steam_ticket.h"

namespace platform::steam {

namespace {
constexpr size_t kUsedTicketEntry = 16 + 8; // id, expiry (seconds)
const char* const kUsedTicketsFile = "live/used_tickets";
} // namespace

int64_t Client::wall_seconds() const {
    return _options.wall_seconds ? _options.wall_seconds() : int64_t(std::time(nullptr));
}

int Client::make_ticket(void* blob, int capacity, uint64_t server, uint32_t address, uint16_t port) {
    if (!_user_id || !blob)
        return 0;
    Ticket ticket;
    ticket.user = _user_id;
    ticket.game_server = server;
    ticket.address = address;
    ticket.port = port;
    ticket.issued = uint64_t(wall_seconds());
    if (getrandom(ticket.id.data(), ticket.id.size(), 0) != ssize_t(ticket.id.size()))
        return 0;
    const auto bytes = sign_ticket(ticket, _root->secret());
    if (capacity < int(bytes.size()))
        return 0;
    std::memcpy(blob, bytes.data(), bytes.size());
    return int(bytes.size());
}

void Client::deny(uint64_t user, int32_t reason, const char* text) {
    GSClientDeny_t record;
    record.user = user;
    record.reason = reason;
    std::strncpy(record.text, text, sizeof record.text - 1);
    queue_callback(GSClientDeny_t::k_iCallback, &record, sizeof record);
}

// Records the id as used unless it already was; entries past their expiry go.
bool Client::ticket_is_fresh(const std::array<uint8_t, 16>& id, uint64_t expires) {
    std::vector<uint8_t> kept;
    bool fresh = true;
    if (auto used = _root->read_file(kUsedTicketsFile)) {
        if (used->size() % kUsedTicketEntry != 0) {
            warn("platform::steam::Client::authenticate skips a bad record: " + std::string(kUsedTicketsFile));
            used->clear();
        }
        for (size_t at = 0; at < used->size(); at += kUsedTicketEntry) {
            ByteReader in(used->data() + at + 16, 8);
            if (in.u64() < uint64_t(wall_seconds()))
                continue;
            if (std::memcmp(used->data() + at, id.data(), id.size()) == 0)
                fresh = false;
            kept.insert(kept.end(), used->begin() + at, used->begin() + at + kUsedTicketEntry);
        }
    }
    if (!fresh)
        return false;
    ByteWriter entry;
    entry.raw(id.data(), id.size());
    entry.u64(expires);
    kept.insert(kept.end(), entry.bytes.begin(), entry.bytes.end());
    _root->write_file(kUsedTicketsFile, kept);
    return true;
}

bool Client::authenticate(uint32_t, const void* data, uint32_t size, uint64_t& user) {
    if (!_game_server_id || !data)
        return false;
    auto read = read_ticket(static_cast<const uint8_t*>(data), size, _root->secret());
    if (!read)
        return false;
    const Ticket& ticket = read->ticket;
    user = ticket.user;
    auto hold = HeldLock::take(_root->path() + "/tickets.lock", true, _options.ticket_lock_wait_ms);
    if (!hold) {
        deny(user, kDenyCheckStalled, "ticket lock not had");
        return true;
    }
    if (!read->signature_good) {
        deny(user, kDenyBadSignature, "bad MAC");
        return true;
    }
    if (ticket.game_server != _game_server_id) {
        deny(user, kDenyOtherServer, "other server");
        return true;
    }
    const int64_t now_s = wall_seconds();
    if (now_s < 0 || uint64_t(now_s) >= ticket.issued + ticket.life) {
        deny(user, kDenyExpired, "expired");
        return true;
    }
    auto live = _root->find_live(user);
    if (!live || live->record.user_id != user) {
        deny(user, kDenyUserGone, "user gone");
        return true;
    }
    if (!ticket_is_fresh(ticket.id, ticket.issued + ticket.life)) {
        deny(user, kDenyReplayed, "replayed");
        return true;
    }
    std::erase_if(_approved, [&](const Approved& a) { return a.user == user; });
    _approved.push_back({user, live->name});
    GSClientApprove_t record;
    record.user = user;
    queue_callback(GSClientApprove_t::k_iCallback, &record, sizeof record);
    return true;
}

void Client::disconnect_user(uint64_t user) {
    std::erase_if(_approved, [&](const Approved& a) { return a.user == user; });
    // Each verdict record starts with the user's id.
    std::erase_if(_queued, [&](const auto& queued) {
        if (queued.call || (queued.id != GSClientApprove_t::k_iCallback && queued.id != GSClientDeny_t::k_iCallback &&
                            queued.id != GSClientKick_t::k_iCallback))
            return false;
        uint64_t about = 0;
        std::memcpy(&about, queued.record.data(), sizeof about);
        return about == user;
    });
}

// An approved user whose process has ended is kicked.
void Client::watch_approved() {
    const int64_t t = now();
    if (_approved.empty() || t - _approved_checked < _options.liveness_ms)
        return;
    _approved_checked = t;
    for (auto it = _approved.begin(); it != _approved.end();) {
        if (HeldLock::try_take(_root->path() + "/live/procs/" + it->process + ".lock", false)) {
            GSClientKick_t record;
            record.user = it->user;
            record.reason = kDenyUserGone;
            queue_callback(GSClientKick_t::k_iCallback, &record, sizeof record);
            it = _approved.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace platform::steam
