// The social side of a participant: profiles, friends and what they play,
// the app's languages, the overlay, and the watch over the shared root.
#include <algorithm>

#include "platform/steam/steam_client.h"
#include "platform/steam/steam_id.h"
#include "platform/steam/steam_log.h"
#include "platform/steam/steam_read.h"

namespace platform::steam {

namespace {

// The account of a user's id; 0 for ids of anything else.
uint32_t steam_user_account(uint64_t user) {
    return id_is_valid(user) && id_account_type(user) == kAccountTypeIndividual ? uint32_t(user) : 0;
}

} // namespace

bool Client::set_lobby(uint64_t lobby) {
    _lobby = lobby;
    return _root->update_process(_name, {_user_id, _game_server_id, _port, app_id(), _lobby});
}

std::optional<Profile> Client::read_profile(uint32_t account) const {
    if (!account)
        return std::nullopt;
    return read_root_file(*_root, "users/" + std::to_string(account) + "/profile.txt", parse_profile,
                          "platform::steam::Client::profile");
}

std::optional<Profile> Client::profile(uint64_t user) const { return read_profile(steam_user_account(user)); }

std::string Client::persona_name(uint64_t user) const {
    auto found = profile(user);
    return found ? found->persona_name : std::string();
}

int Client::persona_state(uint64_t user) const {
    if (!steam_user_account(user) || (user != _user_id && !_root->find_live(user)))
        return kPersonaOffline;
    auto found = profile(user);
    return found ? found->state : 1;
}

std::vector<uint64_t> Client::friends() const {
    std::vector<uint64_t> ids;
    if (auto own = profile(_user_id))
        for (uint32_t account : own->friends)
            ids.push_back(steam::user_id(account));
    return ids;
}

bool Client::friend_game(uint64_t user, FriendGameInfo_t& game) const {
    if (!steam_user_account(user))
        return false;
    auto live = _root->find_live(user);
    if (!live || !live->record.app_id)
        return false;
    game.game_id = live->record.app_id & 0xFFFFFF;
    game.game_server = live->record.game_server_id;
    game.lobby = live->record.lobby;
    return true;
}

std::string Client::language() const {
    auto own = profile(_user_id);
    return own ? own->language : std::string();
}

std::vector<std::string> Client::languages() const {
    auto found = read_root_file(*_root, "apps/" + std::to_string(app_id()) + "/languages.txt", parse_languages,
                                "platform::steam::Client::languages");
    return found ? *found : std::vector<std::string>();
}

bool Client::low_violence() const {
    auto own = profile(_user_id);
    return own && own->low_violence;
}

void Client::activate_overlay(const std::string& page) {
    _overlay_page = page;
    _overlay_shown = true;
    GameOverlayActivated_t record;
    record.active = 1;
    queue_callback(GameOverlayActivated_t::k_iCallback, &record, sizeof record);
}

void Client::close_overlay() {
    _overlay_shown = false;
    GameOverlayActivated_t record;
    record.active = 0;
    queue_callback(GameOverlayActivated_t::k_iCallback, &record, sizeof record);
}

void Client::watch_root() {
    if (_ipc_failed)
        return;
    const uint32_t account = uint32_t(_user_id);
    const bool lost = !_root->usable() ||
                      (_user_lock && !_user_lock->still_at(_root->path() + "/users/" + std::to_string(account) +
                                                           "/user.lock"));
    if (!lost)
        return;
    _ipc_failed = true;
    warn("platform::steam::Client lost the root " + _root->path());
    IPCFailure_t record;
    record.failure_type = kIpcFailureSteam;
    queue_callback(IPCFailure_t::k_iCallback, &record, sizeof record);
}

} // namespace platform::steam
