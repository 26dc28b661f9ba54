#include "online/steam_overlay.h"

#include "network/steam/network_text.h"
#include "platform/steam/steam_api.h"

#include "korvelx/utility/log.h"

#include <cctype>
#include <cstring>

namespace zq {

namespace overlay_text {

bool same_word(const std::string& text, const char* word) {
    const size_t length = std::strlen(word);
    if (text.size() != length)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != word[i])
            return false;
    return true;
}

// A text field of a Steam event, read no further than its buffer.
template <size_t N>
std::string field_text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

} // namespace overlay_text

SteamOverlayHandler::~SteamOverlayHandler() {
    if (!_registered)
        return;
    SteamAPI_UnregisterCallback(this, GameLobbyJoinRequested_t::k_iCallback);
    SteamAPI_UnregisterCallback(this, GameServerChangeRequested_t::k_iCallback);
    SteamAPI_UnregisterCallback(this, GameOverlayActivated_t::k_iCallback);
}

bool SteamOverlayHandler::register_callbacks() {
    SteamAPI_RegisterCallback(this, GameOverlayActivated_t::k_iCallback, [this](const void* record) {
        kvl::log_inf << "[SteamOverlayHandler] zq::SteamOverlayHandler::on_on_overlay_activated_callback" << std::endl;
        _shown = static_cast<const GameOverlayActivated_t*>(record)->active == 1;
    });
    SteamAPI_RegisterCallback(this, GameServerChangeRequested_t::k_iCallback, [](const void*) {
        kvl::log_inf << "[SteamOverlayHandler] zq::SteamOverlayHandler::on_server_change_requested_callback"
                     << std::endl;
    });
    SteamAPI_RegisterCallback(this, GameLobbyJoinRequested_t::k_iCallback, [](const void*) {
        kvl::log_inf << "[SteamOverlayHandler] zq::SteamOverlayHandler::on_lobby_join_requested_callback"
                     << std::endl;
    });
    _registered = true;
    return true;
}

int SteamOverlayHandler::notification_position(const std::string& word) {
    if (overlay_text::same_word(word, "top_left"))
        return 0;
    if (overlay_text::same_word(word, "top_right"))
        return 1;
    if (overlay_text::same_word(word, "bottom_left"))
        return 2;
    return 3;
}

void SteamOverlayHandler::set_notification_position(const std::string& word) {
    const int position = notification_position(word);
    if (ISteamUtils* utils = SteamUtils())
        utils->SetOverlayNotificationPosition(position);
}

void SteamOverlayHandler::activate_overlay(const std::string& page) {
    ISteamFriends* friends = SteamFriends();
    if (!friends) {
        kvl::log_err << "zq::SteamOverlayHandler::activate_overlay, Steam handle is invalid" << std::endl;
        return;
    }
    // A part of a name passes as well: the test is the text's, not a list's.
    if (std::strstr(PAGES, page.c_str()))
        friends->ActivateGameOverlay(page.c_str());
    else
        kvl::log_err << "Invalid overlay name, valid input ( " << PAGES << " ), provided ( " << page << " ) "
                     << std::endl;
    ISteamUtils* utils = SteamUtils();
    kvl::log_inf << "[SteamOverlayHandler] enabled " << (utils && utils->IsOverlayEnabled() ? "TRUE" : "FALSE")
                 << " " << std::endl;
}

void SteamOverlayHandler::open_web_page(const std::string& address) {
    ISteamFriends* friends = SteamFriends();
    if (!friends) {
        kvl::log_err << "zq::SteamOverlayHandler::open_web_page, Steam handle is invalid" << std::endl;
        return;
    }
    friends->ActivateGameOverlayToWebPage(address.c_str());
}

SteamListener::~SteamListener() {
    for (int i = 0; i < _ids; ++i)
        SteamAPI_UnregisterCallback(this, _id[i]);
}

void SteamListener::listen(int id, std::function<void(const void* record)> run) {
    std::weak_ptr<bool> alive = _alive;
    SteamAPI_RegisterCallback(this, id, [alive, run = std::move(run)](const void* record) {
        if (alive.lock())
            run(record);
    });
    if (_ids < 2)
        _id[_ids++] = id;
}

SteamOverlayListener<ScriptSteamOverlayListener>::SteamOverlayListener(ScriptSteamOverlayListener* owner)
    : SteamListener(owner) {
    listen(GameOverlayActivated_t::k_iCallback, [this, owner](const void* record) {
        if (enabled)
            owner->on_overlay_activated(static_cast<const GameOverlayActivated_t*>(record)->active);
    });
}

SteamRequestListener<ScriptSteamRequestListener>::SteamRequestListener(ScriptSteamRequestListener* owner)
    : SteamListener(owner) {
    listen(GameLobbyJoinRequested_t::k_iCallback, [this, owner](const void* record) {
        if (!enabled)
            return;
        auto event = static_cast<const GameLobbyJoinRequested_t*>(record);
        owner->on_lobby_join_requested(event->lobby, event->friend_id);
    });
    listen(GameServerChangeRequested_t::k_iCallback, [this, owner](const void* record) {
        if (!enabled)
            return;
        auto event = static_cast<const GameServerChangeRequested_t*>(record);
        owner->on_server_change_requested(overlay_text::field_text(event->server),
                                          overlay_text::field_text(event->password));
    });
}

ScriptSteamOverlayListener::ScriptSteamOverlayListener(lua_State* L1, int shown, lua_State* L2, int hidden)
    : _shown(L1, shown), _hidden(L2, hidden), _listener(this) {}

ScriptSteamOverlayListener::~ScriptSteamOverlayListener() = default;

void ScriptSteamOverlayListener::on_script_release() {
    _listener.enabled = false;
    delete this;
}

void ScriptSteamOverlayListener::on_overlay_activated(uint8_t active) {
    call_listener_callback(active ? _shown : _hidden);
}

void ScriptSteamOverlayListener::register_script_methods(
    kvl::script::ClassBinding<ScriptSteamOverlayListener>& binding) {
    binding.method<&ScriptSteamOverlayListener::activate>("activate");
    binding.method<&ScriptSteamOverlayListener::deactivate>("deactivate");
}

ScriptSteamRequestListener::ScriptSteamRequestListener(lua_State* L1, int lobby_join, lua_State* L2,
                                                       int server_change)
    : _lobby_join(L1, lobby_join), _server_change(L2, server_change), _listener(this) {}

ScriptSteamRequestListener::~ScriptSteamRequestListener() = default;

void ScriptSteamRequestListener::on_script_release() {
    _listener.enabled = false;
    delete this;
}

void ScriptSteamRequestListener::on_lobby_join_requested(uint64_t lobby, uint64_t friend_id) {
    char lobby_text[64] = {};
    if (!steam_id_to_text(lobby, lobby_text))
        return;
    if (!kvl::network::steam_id_is_valid(friend_id)) {
        call_listener_callback(_lobby_join, lobby_text);
        return;
    }
    char friend_text[64] = {};
    if (!steam_id_to_text(friend_id, friend_text))
        return;
    call_listener_callback(_lobby_join, lobby_text, friend_text);
}

void ScriptSteamRequestListener::on_server_change_requested(const std::string& server, const std::string& password) {
    call_listener_callback(_server_change, server.c_str(), password.c_str());
}

void ScriptSteamRequestListener::register_script_methods(
    kvl::script::ClassBinding<ScriptSteamRequestListener>& binding) {
    binding.method<&ScriptSteamRequestListener::activate>("activate");
    binding.method<&ScriptSteamRequestListener::deactivate>("deactivate");
}

} // namespace zq
