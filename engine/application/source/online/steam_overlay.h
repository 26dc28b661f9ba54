#pragma once
// The Steam overlay: the handler that the Steam singleton keeps (whether the
// overlay is shown, opening its pages, where notifications appear) and the
// two script-owned listeners that hand the overlay's events to scripts.
#include "online/online_glue.h"

#include "korvelx/script/binding/script_reference.h"
#include "korvelx/script/binding/stiff_object.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zq {

class SteamOverlayHandler {
public:
    // The pages "activate_overlay" passes on; a name passes when it occurs
    // anywhere in this text.
    static constexpr const char* PAGES = "Friends,Community,Players,Settings,LobbyInvite,OfficialGameGroup,Stats,Achievements";

    SteamOverlayHandler() = default;
    virtual ~SteamOverlayHandler();
    SteamOverlayHandler(const SteamOverlayHandler&) = delete;
    SteamOverlayHandler& operator=(const SteamOverlayHandler&) = delete;

    // The overlay's three events (331, 332, 333, in this order).
    bool register_callbacks();
    // "top_left", "top_right", "bottom_left" (any case); anything else is
    // the bottom right.
    void set_notification_position(const std::string& word);
    void activate_overlay(const std::string& page);
    void open_web_page(const std::string& address);
    bool overlay_shown() const { return _shown; }

    // The value Steam takes for a position word.
    static int notification_position(const std::string& word);

private:
    bool _shown = false;
    bool _registered = false;
};

// A listener's Steam registrations. Events reach the owner only while the
// owner lives and the listener is enabled; the registrations are walked by
// copy, so a callback may delete any listener, its own included.
class SteamListener : public ListenerBase {
public:
    using ListenerBase::ListenerBase;
    ~SteamListener() override;

protected:
    // Registers the event; run gets the event's record.
    void listen(int id, std::function<void(const void* record)> run);
    void unlisten(int id);

private:
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    uint8_t _ids = 0; // which of the two registrations are made
    int _id[2] = {0, 0};
};

class ScriptSteamOverlayListener;
class ScriptSteamRequestListener;

template <class Owner>
class SteamOverlayListener;
template <>
class SteamOverlayListener<ScriptSteamOverlayListener> : public SteamListener {
public:
    explicit SteamOverlayListener(ScriptSteamOverlayListener* owner);
};

template <class Owner>
class SteamRequestListener;
template <>
class SteamRequestListener<ScriptSteamRequestListener> : public SteamListener {
public:
    explicit SteamRequestListener(ScriptSteamRequestListener* owner);
};

// Calls one script function when the overlay is shown and another when it
// is hidden. Scripts own it.
class ScriptSteamOverlayListener : public kvl::ScriptReference<ScriptSteamOverlayListener>, public kvl::StiffObject {
public:
    static constexpr uint32_t TYPE_ID = 1006437652;
    static constexpr const char* TYPE_NAME = "ScriptSteamOverlayListener";

    ScriptSteamOverlayListener(lua_State* L1, int shown, lua_State* L2, int hidden);
    ~ScriptSteamOverlayListener() override;

    void on_script_release() override;

    void activate() { _listener.enabled = true; }
    void deactivate() { _listener.enabled = false; }
    bool enabled() const { return _listener.enabled; }

    // The overlay-activated event: a byte other than 0 counts as shown.
    void on_overlay_activated(uint8_t active);

    static void register_script_methods(kvl::script::ClassBinding<ScriptSteamOverlayListener>& binding);

private:
    kvl::ScriptRef _shown;
    kvl::ScriptRef _hidden;
    SteamOverlayListener<ScriptSteamOverlayListener> _listener;
};

// Hands a friend's invitation into a lobby and a request to change game
// server to script functions. Scripts own it.
class ScriptSteamRequestListener : public kvl::ScriptReference<ScriptSteamRequestListener>, public kvl::StiffObject {
public:
    static constexpr uint32_t TYPE_ID = 1006437654;
    static constexpr const char* TYPE_NAME = "ScriptSteamRequestListener";

    ScriptSteamRequestListener(lua_State* L1, int lobby_join, lua_State* L2, int server_change);
    ~ScriptSteamRequestListener() override;

    void on_script_release() override;

    void activate() { _listener.enabled = true; }
    void deactivate() { _listener.enabled = false; }

    // The lobby first, then the inviting friend when that id is valid.
    void on_lobby_join_requested(uint64_t lobby, uint64_t friend_id);
    void on_server_change_requested(const std::string& server, const std::string& password);

    static void register_script_methods(kvl::script::ClassBinding<ScriptSteamRequestListener>& binding);

private:
    kvl::ScriptRef _lobby_join;
    kvl::ScriptRef _server_change;
    SteamRequestListener<ScriptSteamRequestListener> _listener;
};

} // namespace zq
