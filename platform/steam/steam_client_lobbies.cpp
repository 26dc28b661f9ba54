// The lobbies a participant creates, joins and leaves: their files, the
// hints between members' processes and the events a member sees.
#include <algorithm>
#include <cstring>

#include "platform/steam/steam_client.h"
#include "platform/steam/steam_id.h"
#include "platform/steam/steam_log.h"

namespace platform::steam {

namespace {

// Lobbies kept beside the joined ones (listed or asked for) before the
// oldest are forgotten.
constexpr size_t kKnownLobbies = 1024;
constexpr size_t kPendingInvitations = 64;

void steam_lobby_depart(LobbyRecord& lobby, uint64_t user, uint8_t change) {
    std::erase_if(lobby.members, [&](const LobbyMember& m) { return m.user == user; });
    lobby.departures.push_back({user, change});
    if (lobby.departures.size() > kLobbyDepartures)
        lobby.departures.erase(lobby.departures.begin());
    // The first who remains owns the lobby.
    if (lobby.owner == user)
        lobby.owner = lobby.members.empty() ? 0 : lobby.members.front().user;
}

bool steam_lobby_process_gone(const std::string& root, const std::string& process) {
    // A shared lock had at once: nobody holds the process's life lock.
    return HeldLock::try_take(root + "/live/procs/" + process + ".lock", false) != nullptr;
}

} // namespace

std::optional<LobbyRecord> Client::read_lobby(uint64_t lobby, bool& failed, bool& missing) {
    failed = missing = false;
    const std::string file = lobby_file(app_id(), lobby);
    auto bytes = _root->read_file(file, &failed);
    if (!bytes) {
        missing = !failed;
        return std::nullopt;
    }
    std::string reason;
    auto record = parse_lobby(bytes->data(), bytes->size(), reason);
    if (record && record->id != lobby) {
        record.reset();
        reason = "another lobby's id";
    }
    if (!record)
        warn_lobby(lobby, "platform::steam::Client skips a damaged lobby", ": " + file + " (" + reason + ")");
    return record;
}

void Client::warn_lobby(uint64_t lobby, const std::string& kind, const std::string& detail) {
    uint64_t left_out = 0;
    if (_lobby_lines.pass(lobby, kind, now(), left_out))
        warn(kind + detail + RepeatLimiter::left_out_note(left_out));
}

bool Client::sweep_lobby(LobbyRecord& lobby) const {
    std::vector<uint64_t> gone;
    for (auto& m : lobby.members)
        if (m.user != _user_id && steam_lobby_process_gone(_root->path(), m.process))
            gone.push_back(m.user);
    for (uint64_t user : gone)
        steam_lobby_depart(lobby, user, uint8_t(kMemberDisconnected));
    return !gone.empty();
}

bool Client::has_dead_member(const LobbyRecord& lobby) const {
    return std::any_of(lobby.members.begin(), lobby.members.end(), [&](const LobbyMember& m) {
        return m.user != _user_id && steam_lobby_process_gone(_root->path(), m.process);
    });
}

Client::LobbyWrite Client::write_lobby(uint64_t lobby, const std::function<bool(LobbyRecord&)>& change,
                                       LobbyRecord* written) {
    if (!is_lobby_id(lobby))
        return LobbyWrite::missing;
    const std::string file = lobby_file(app_id(), lobby);
    LobbyWrite status = LobbyWrite::failed;
    std::optional<LobbyRecord> result;
    bool removed = false;
    std::string reason;
    const bool ok = _root->edit_file(file, [&](std::optional<std::vector<uint8_t>> old,
                                               bool& remove) -> std::optional<std::vector<uint8_t>> {
        if (!old) {
            status = LobbyWrite::missing;
            return std::nullopt;
        }
        auto record = parse_lobby(old->data(), old->size(), reason);
        if (record && record->id != lobby) {
            record.reset();
            reason = "another lobby's id";
        }
        if (!record) {
            status = LobbyWrite::damaged;
            return std::nullopt;
        }
        const bool swept = sweep_lobby(*record);
        if (record->members.empty()) {
            // Everyone in it is gone: so is the lobby.
            status = LobbyWrite::missing;
            remove = removed = true;
            return std::nullopt;
        }
        const bool changed = change(*record);
        status = changed ? LobbyWrite::done : LobbyWrite::refused;
        if (!changed && !swept)
            return std::nullopt;
        ++record->version;
        if (record->members.empty()) {
            remove = removed = true;
            result = std::move(record);
            return std::nullopt;
        }
        auto bytes = encode_lobby(*record);
        if (bytes.size() > kLobbyFileBytes) {
            status = LobbyWrite::refused; // it would not read back
            return std::nullopt;
        }
        result = std::move(record);
        return bytes;
    });
    if (status == LobbyWrite::damaged)
        warn_lobby(lobby, "platform::steam::Client skips a damaged lobby", ": " + file + " (" + reason + ")");
    if (!ok && result) {
        // The lock or the write failed: nothing changed.
        result.reset();
        status = LobbyWrite::failed;
    }
    if (removed && !result) {
        _known.erase(lobby);
        return status;
    }
    if (!result)
        return status;
    if (removed) {
        _known.erase(lobby);
    } else {
        remember_lobby(*result);
        hint_lobby(*result);
    }
    if (written)
        *written = std::move(*result);
    return status;
}

bool Client::write_owned_lobby(uint64_t lobby, const std::function<bool(LobbyRecord&)>& change) {
    if (!_user_id)
        return false;
    return write_lobby(lobby, [&](LobbyRecord& r) { return r.owner == _user_id && change(r); }) == LobbyWrite::done;
}

bool Client::write_own_member(uint64_t lobby, const std::function<bool(LobbyRecord&, LobbyMember&)>& change) {
    if (!_user_id)
        return false;
    return write_lobby(lobby, [&](LobbyRecord& r) {
               LobbyMember* own = r.member(_user_id);
               return own && change(r, *own);
           }) == LobbyWrite::done;
}

void Client::hint_lobby(const LobbyRecord& lobby) {
    bool others = false;
    for (auto& m : lobby.members) {
        if (m.user == _user_id) {
            // Our own events come from our next read.
            if (auto it = _joined.find(lobby.id); it != _joined.end())
                it->second.hinted = true;
        } else {
            others = true;
        }
    }
    if (!others)
        return;
    auto live = _root->live_processes();
    for (auto& m : lobby.members) {
        if (m.user == _user_id)
            continue;
        for (auto& process : live)
            if (process.name == m.process && process.record.user_id == m.user) {
                transmit_to(process.record.port,
                            encode_message({MessageType::lobby_hint, 0, _user_id, m.user, 0}, &lobby.id, sizeof lobby.id));
                break;
            }
    }
}

void Client::receive_lobby_message(const MessageHeader& h, const uint8_t* data, uint16_t port) {
    uint64_t lobby = 0;
    for (size_t i = 0; i < kLobbyMessageSize; ++i)
        lobby |= uint64_t(data[i]) << (8 * i);
    if (h.type == MessageType::lobby_hint) {
        auto it = _joined.find(lobby);
        if (it == _joined.end()) {
            drop(port, "platform::steam::Client::receive drops a hint for a lobby it is not in",
                 " from port " + std::to_string(port));
            return;
        }
        it->second.hinted = true;
        return;
    }
    if (!is_lobby_id(lobby) || id_account_type(h.from) != kAccountTypeIndividual) {
        drop(port, "platform::steam::Client::receive drops an invitation that names no lobby",
             " from port " + std::to_string(port));
        return;
    }
    if (_invitations.size() >= kPendingInvitations && !_invitations.count(h.from)) {
        drop(port, "platform::steam::Client::receive drops an invitation over the pending ones",
             " from port " + std::to_string(port));
        return;
    }
    _invitations[h.from] = lobby;
}

bool Client::accept_invitation(uint64_t friend_id) {
    GameLobbyJoinRequested_t record;
    record.friend_id = friend_id;
    if (auto it = _invitations.find(friend_id); it != _invitations.end()) {
        record.lobby = it->second;
        _invitations.erase(it);
    } else {
        FriendGameInfo_t game;
        if (!friend_game(friend_id, game) || !game.lobby)
            return false;
        record.lobby = game.lobby;
    }
    queue_callback(GameLobbyJoinRequested_t::k_iCallback, &record, sizeof record);
    return true;
}

void Client::remember_lobby(const LobbyRecord& lobby) {
    if (!_known.count(lobby.id) && _known.size() >= kKnownLobbies) {
        for (auto it = _known.begin(); it != _known.end(); ++it)
            if (!_joined.count(it->first)) {
                _known.erase(it);
                break;
            }
    }
    _known[lobby.id] = lobby;
}

const LobbyRecord* Client::known_lobby(uint64_t lobby) const {
    auto it = _known.find(lobby);
    return it == _known.end() ? nullptr : &it->second;
}

SteamAPICall_t Client::create_lobby(int type, int member_limit) {
    if (!_user_id || type < kLobbyPrivate || type > kLobbyInvisible || member_limit < 1 ||
        member_limit > kLobbyMaxMembers)
        return 0;
    LobbyCreated_t answer;
    answer.result = kResultFail;
    const uint32_t number = _root->next_lobby_number();
    if (!number || !_root->make_folders(lobby_folder(app_id())))
        return queue_call_result(LobbyCreated_t::k_iCallback, &answer, sizeof answer, true);
    LobbyRecord lobby;
    lobby.id = lobby_id(number);
    lobby.owner = _user_id;
    lobby.type = uint8_t(type);
    lobby.member_limit = uint16_t(member_limit);
    lobby.members.push_back({_user_id, 0, _name, {}});
    if (!_root->write_file(lobby_file(app_id(), lobby.id), encode_lobby(lobby)))
        return queue_call_result(LobbyCreated_t::k_iCallback, &answer, sizeof answer, true);
    _joined[lobby.id].seen = lobby;
    _joined[lobby.id].checked = now();
    remember_lobby(lobby);
    set_lobby(lobby.id);
    answer.result = kResultOk;
    answer.lobby = lobby.id;
    return queue_call_result(LobbyCreated_t::k_iCallback, &answer, sizeof answer, false);
}

SteamAPICall_t Client::join_lobby(uint64_t lobby) {
    if (!_user_id)
        return 0;
    LobbyEnter_t answer;
    answer.lobby = lobby;
    answer.response = kLobbyEnterMissing;
    if (!is_lobby_id(lobby))
        return queue_call_result(LobbyEnter_t::k_iCallback, &answer, sizeof answer, false);
    // Whether we are a friend of the owner, asked before the lobby's lock is
    // held: profiles are read under the same lock.
    bool failed = false, missing = false;
    auto before = read_lobby(lobby, failed, missing);
    uint64_t befriended_owner = 0;
    if (before) {
        if (auto owners = profile(before->owner))
            if (std::find(owners->friends.begin(), owners->friends.end(), uint32_t(_user_id)) != owners->friends.end())
                befriended_owner = before->owner;
    }
    uint32_t response = kLobbyEnterError;
    LobbyRecord written;
    const LobbyWrite status = write_lobby(
        lobby,
        [&](LobbyRecord& r) {
            if (r.member(_user_id)) {
                response = kLobbyEnterSuccess;
                return true;
            }
            const bool invited = std::find(r.invited.begin(), r.invited.end(), _user_id) != r.invited.end();
            const bool befriended = befriended_owner && r.owner == befriended_owner;
            if (!r.joinable || (r.type == kLobbyFriendsOnly && !befriended && !invited) ||
                (r.type == kLobbyPrivate && !invited)) {
                response = kLobbyEnterNotAllowed;
                return false;
            }
            if (r.members.size() >= r.member_limit) {
                response = kLobbyEnterFull;
                return false;
            }
            r.members.push_back({_user_id, r.version + 1, _name, {}});
            response = kLobbyEnterSuccess;
            return true;
        },
        &written);
    bool io_failure = false;
    switch (status) {
    case LobbyWrite::done:
        _joined[lobby].seen = written;
        _joined[lobby].checked = now();
        set_lobby(lobby);
        break;
    case LobbyWrite::refused:
        break;
    case LobbyWrite::missing:
        response = kLobbyEnterMissing;
        break;
    case LobbyWrite::damaged:
        response = kLobbyEnterError;
        break;
    case LobbyWrite::failed:
        response = kLobbyEnterError;
        io_failure = true;
        break;
    }
    answer.response = response;
    return queue_call_result(LobbyEnter_t::k_iCallback, &answer, sizeof answer, io_failure);
}

void Client::leave_lobby(uint64_t lobby) {
    if (!_joined.erase(lobby))
        return;
    write_lobby(lobby, [&](LobbyRecord& r) {
        if (!r.member(_user_id))
            return false;
        steam_lobby_depart(r, _user_id, uint8_t(kMemberLeft));
        return true;
    });
    _known.erase(lobby);
    if (_lobby == lobby)
        set_lobby(0);
}

bool Client::set_lobby_data(uint64_t lobby, const std::string& key, const std::string& value) {
    return write_owned_lobby(
        lobby, [&](LobbyRecord& r) { return set_lobby_value(r.data, key, value, kLobbyDataEntries, kLobbyValueBytes); });
}

bool Client::delete_lobby_data(uint64_t lobby, const std::string& key) { return set_lobby_data(lobby, key, ""); }

bool Client::set_member_limit(uint64_t lobby, int limit) {
    if (limit < 1 || limit > kLobbyMaxMembers)
        return false;
    return write_owned_lobby(lobby, [&](LobbyRecord& r) {
        r.member_limit = uint16_t(limit);
        return true;
    });
}

bool Client::set_lobby_type(uint64_t lobby, int type) {
    if (type < kLobbyPrivate || type > kLobbyInvisible)
        return false;
    return write_owned_lobby(lobby, [&](LobbyRecord& r) {
        r.type = uint8_t(type);
        return true;
    });
}

bool Client::set_joinable(uint64_t lobby, bool joinable) {
    return write_owned_lobby(lobby, [&](LobbyRecord& r) {
        r.joinable = joinable;
        return true;
    });
}

bool Client::set_lobby_game_server(uint64_t lobby, uint32_t address, uint16_t port, uint64_t server) {
    return write_owned_lobby(lobby, [&](LobbyRecord& r) {
        r.server_address = address;
        r.server_port = port;
        r.server_id = server;
        return true;
    });
}

bool Client::set_member_data(uint64_t lobby, const std::string& key, const std::string& value) {
    return write_own_member(lobby, [&](LobbyRecord&, LobbyMember& own) {
        return set_lobby_value(own.data, key, value, kLobbyMemberDataEntries, kLobbyMemberValueBytes);
    });
}

std::string Client::lobby_data(uint64_t lobby, const std::string& key) const {
    const LobbyRecord* r = known_lobby(lobby);
    const std::string* value = r ? r->value(key) : nullptr;
    return value ? *value : std::string();
}

int Client::lobby_data_count(uint64_t lobby) const {
    const LobbyRecord* r = known_lobby(lobby);
    return r ? int(r->data.size()) : 0;
}

bool Client::lobby_data_by_index(uint64_t lobby, int index, std::string& key, std::string& value) const {
    const LobbyRecord* r = known_lobby(lobby);
    if (!r || index < 0 || size_t(index) >= r->data.size())
        return false;
    key = r->data[size_t(index)].first;
    value = r->data[size_t(index)].second;
    return true;
}

std::string Client::member_data(uint64_t lobby, uint64_t user, const std::string& key) const {
    const LobbyRecord* r = known_lobby(lobby);
    const LobbyMember* m = r ? r->member(user) : nullptr;
    if (m)
        for (auto& [k, v] : m->data)
            if (k == key)
                return v;
    return {};
}

int Client::member_count(uint64_t lobby) const {
    const LobbyRecord* r = known_lobby(lobby);
    return r ? int(r->members.size()) : 0;
}

uint64_t Client::member_by_index(uint64_t lobby, int index) const {
    const LobbyRecord* r = known_lobby(lobby);
    if (!r || index < 0 || size_t(index) >= r->members.size())
        return 0;
    return r->members[size_t(index)].user;
}

uint64_t Client::lobby_owner(uint64_t lobby) const {
    const LobbyRecord* r = known_lobby(lobby);
    return r ? r->owner : 0;
}

int Client::member_limit(uint64_t lobby) const {
    const LobbyRecord* r = known_lobby(lobby);
    return r ? r->member_limit : 0;
}

bool Client::lobby_game_server(uint64_t lobby, uint32_t& address, uint16_t& port, uint64_t& server) const {
    const LobbyRecord* r = known_lobby(lobby);
    if (!r || (!r->server_id && !r->server_address && !r->server_port))
        return false;
    address = r->server_address;
    port = r->server_port;
    server = r->server_id;
    return true;
}

bool Client::send_lobby_chat(uint64_t lobby, const void* data, int size) {
    if (!data || size < 1 || size_t(size) > kLobbyChatBytes || !_joined.count(lobby))
        return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    return write_own_member(lobby, [&](LobbyRecord& r, LobbyMember&) {
        if (r.next_chat == UINT32_MAX)
            return false;
        r.chat.push_back({r.next_chat++, _user_id, uint8_t(kChatEntryMessage), {bytes, bytes + size}});
        if (r.chat.size() > kLobbyChatRing)
            r.chat.erase(r.chat.begin());
        return true;
    });
}

int Client::lobby_chat_entry(uint64_t lobby, int chat_id, uint64_t& sender, void* buffer, int capacity,
                             int& entry_type) const {
    const LobbyRecord* r = known_lobby(lobby);
    if (!r || !_joined.count(lobby) || capacity < 0 || (capacity && !buffer))
        return 0;
    for (auto& c : r->chat)
        if (c.id == uint32_t(chat_id)) {
            const size_t n = std::min(c.bytes.size(), size_t(capacity));
            if (n)
                std::memcpy(buffer, c.bytes.data(), n);
            sender = c.sender;
            entry_type = c.entry_type;
            return int(n);
        }
    return 0;
}

bool Client::invite_to_lobby(uint64_t lobby, uint64_t user) {
    if (!id_is_valid(user) || id_account_type(user) != kAccountTypeIndividual || user == _user_id)
        return false;
    const bool recorded = write_own_member(lobby, [&](LobbyRecord& r, LobbyMember&) {
        if (std::find(r.invited.begin(), r.invited.end(), user) == r.invited.end())
            r.invited.push_back(user);
        if (r.invited.size() > kLobbyInvited)
            r.invited.erase(r.invited.begin());
        return true;
    });
    if (!recorded)
        return false;
    if (auto live = _root->find_live(user))
        transmit_to(live->record.port,
                    encode_message({MessageType::lobby_invite, 0, _user_id, user, 0}, &lobby, sizeof lobby));
    return true;
}

void Client::check_lobbies() {
    if (_joined.empty())
        return;
    const int64_t t = now();
    std::vector<uint64_t> due;
    for (auto& [id, joined] : _joined)
        if (joined.hinted || t - joined.checked >= _options.lobby_check_ms)
            due.push_back(id);
    for (uint64_t id : due)
        check_lobby(id);
}

void Client::check_lobby(uint64_t lobby) {
    auto it = _joined.find(lobby);
    if (it == _joined.end())
        return;
    it->second.hinted = false;
    it->second.checked = now();
    bool failed = false, missing = false;
    auto record = read_lobby(lobby, failed, missing);
    if (missing) {
        lobby_vanished(lobby);
        return;
    }
    if (!record)
        return; // unreadable or damaged: nothing changes, the next check tries again
    if (has_dead_member(*record)) {
        LobbyRecord swept;
        const LobbyWrite status = write_lobby(lobby, [](LobbyRecord&) { return false; }, &swept);
        if (status == LobbyWrite::missing) {
            lobby_vanished(lobby);
            return;
        }
        if (swept.id == lobby)
            record = std::move(swept);
    }
    if (!record->member(_user_id)) {
        lobby_vanished(lobby);
        return;
    }
    it = _joined.find(lobby);
    if (it == _joined.end())
        return;
    const LobbyRecord before = std::move(it->second.seen);
    it->second.seen = *record;
    remember_lobby(*record);
    compare_lobby(before, *record);
}

void Client::compare_lobby(const LobbyRecord& before, const LobbyRecord& after) {
    auto departed = [&](uint64_t user) {
        uint32_t change = kMemberLeft;
        for (auto& d : after.departures)
            if (d.user == user)
                change = d.change; // the latest
        LobbyChatUpdate_t record{after.id, user, user, change};
        queue_callback(LobbyChatUpdate_t::k_iCallback, &record, sizeof record);
    };
    for (auto& m : before.members)
        if (const LobbyMember* now = after.member(m.user); !now || now->since != m.since)
            departed(m.user);
    for (auto& m : after.members)
        if (const LobbyMember* then = before.member(m.user); !then || then->since != m.since) {
            LobbyChatUpdate_t record{after.id, m.user, m.user, kMemberEntered};
            queue_callback(LobbyChatUpdate_t::k_iCallback, &record, sizeof record);
        }
    const bool lobby_changed = before.data != after.data || before.type != after.type ||
                               before.member_limit != after.member_limit || before.joinable != after.joinable ||
                               before.server_address != after.server_address ||
                               before.server_port != after.server_port || before.server_id != after.server_id;
    if (lobby_changed) {
        LobbyDataUpdate_t record{after.id, after.id, 1};
        queue_callback(LobbyDataUpdate_t::k_iCallback, &record, sizeof record);
    }
    for (auto& m : after.members) {
        const LobbyMember* old = before.member(m.user);
        if (old && old->since != m.since)
            old = nullptr; // came back: its data are new
        if (old ? old->data != m.data : !m.data.empty()) {
            LobbyDataUpdate_t record{after.id, m.user, 1};
            queue_callback(LobbyDataUpdate_t::k_iCallback, &record, sizeof record);
        }
    }
    for (auto& c : after.chat)
        if (c.id >= before.next_chat) {
            LobbyChatMsg_t record{after.id, c.sender, c.entry_type, c.id};
            queue_callback(LobbyChatMsg_t::k_iCallback, &record, sizeof record);
        }
}

void Client::lobby_vanished(uint64_t lobby) {
    _joined.erase(lobby);
    _known.erase(lobby);
    if (_lobby == lobby)
        set_lobby(0);
    LobbyKicked_t record{lobby, 0, 1};
    queue_callback(LobbyKicked_t::k_iCallback, &record, sizeof record);
}

} // namespace platform::steam
