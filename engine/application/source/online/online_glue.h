#pragma once
// What every script class of the online layer shares: the Steam id's fields
// and text forms, the words that carry Steam results to scripts, stored
// script callbacks and the base of the Steam event listeners.
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/script_ref.h"

#include "lua.h"

#include <cstdint>
#include <functional>

namespace zq {

// Fields of a Steam id, least significant first.
constexpr uint32_t steam_id_account(uint64_t id) { return uint32_t(id); }
constexpr uint32_t steam_id_instance(uint64_t id) { return uint32_t(id >> 32) & 0xFFFFF; }
constexpr uint32_t steam_id_type(uint64_t id) { return uint32_t(id >> 52) & 0xF; }
constexpr uint32_t steam_id_universe(uint64_t id) { return uint32_t(id >> 56); }

constexpr uint32_t kAccountTypeGameServer = 3;
constexpr uint32_t kAccountTypeAnonymousGameServer = 4;
constexpr uint32_t kAccountTypeContentServer = 6;
constexpr uint32_t kAccountTypeClan = 7;
constexpr uint32_t kAccountTypeChat = 8;
constexpr uint32_t kAccountTypeAnonymousUser = 10;
// The instance bit that marks a chat as a lobby.
constexpr uint32_t kLobbyInstanceFlag = 0x40000;

constexpr bool steam_id_is_lobby(uint64_t id) {
    return steam_id_type(id) == kAccountTypeChat && (steam_id_instance(id) & kLobbyInstanceFlag) != 0;
}

// "%lld" into the caller's zeroed buffer; true when something was written.
bool steam_id_to_text(uint64_t id, char (&text)[64]);
// Replaces id only when the text reads as exactly one "%lld" value.
bool steam_id_from_text(const char* text, uint64_t& id);

// The words of a Steam result and of a lobby's enter response; an I/O
// failure of the call wins over the code.
const char* result_word(int32_t code, bool io_failure);
const char* lobby_enter_word(int32_t code, bool io_failure);

// A function or a coroutine: what the layer accepts as a callback.
bool is_callback(lua_State* L, int index);

// A script's number for a 32-bit integer of Steam (a stat, a score, a
// rank), its fraction dropped: anything but a finite number within the
// range is the Lua error naming the call. slot is where the value is,
// argument the position the message names.
int32_t integer_argument(lua_State* L, int slot, int argument, const char* call, const char* what);

// Stores the value at index as a handler's callback when it is a function
// or a coroutine; otherwise false and the callback stays as it was.
bool store_callback(lua_State* L, int index, kvl::ScriptRef& callback);

// Calls a listener's stored callback with none, one or two texts; nothing
// happens when it is empty or its interpreter is gone. A script error
// leaves as the frame's script errors do.
void call_listener_callback(const kvl::ScriptRef& callback, const char* first = nullptr,
                            const char* second = nullptr);
// Calls the callback with what push_arguments pushes when it holds a live
// value; false, and nothing called, otherwise.
bool call_stored_callback(const kvl::ScriptRef& callback, const std::function<void(lua_State*)>& push_arguments);
// The handlers' form: calls the callback with what push_arguments pushes
// when it can be called; otherwise writes "<handler> : Can not deref/call
// lua callback. Data lost!" on "INF" (lost_text replaces " Data lost!")
// and drops the event. False when dropped.
bool call_checked_callback(const kvl::ScriptRef& callback, const char* handler,
                           const std::function<void(lua_State*)>& push_arguments,
                           const char* lost_text = " Data lost!");

// Base of the listeners that take Steam events to a script object's callbacks.
class ListenerBase {
public:
    explicit ListenerBase(void* owner) : owner(owner) {}
    virtual ~ListenerBase() = default;

    bool enabled = true;
    void* owner;
};

// The object of argument 1 for a method of T written by hand (those that
// take any number of arguments): a dead, absent or foreign self is the
// script error that names the class and the method.
template <class T>
T& self_of(lua_State* L, const char* method) {
    return *kvl::script::stub_object<T>(L, method);
}

} // namespace zq
