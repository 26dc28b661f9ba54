#include "network/rpc_receivers.h"

#include "network/network.h"
#include "network/rpc_caller.h"
#include "network/rpc_declarations.h"
#include "network/steam/network_text.h"

#include "korvelx/script/binding/stack_guard.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/script_state.h"
#include "korvelx/utility/log.h"

namespace {
// A stored value that is set, whose interpreter lives and that is not nil.
bool rpc_receiver_usable(const kvl::ScriptRef& receiver) {
    if (receiver.empty() || !receiver.can_deref())
        return false;
    lua_State* L = receiver.state();
    receiver.deref(L);
    const bool nil = lua_isnil(L, -1);
    lua_pop(L, 1);
    return !nil;
}
} // namespace

bool RpcReceivers::default_lives() const { return rpc_receiver_usable(_default); }

void RpcReceivers::dispatch(lua_State* L, int32_t message_index, int count, const Address& sender) {
    kvl::script::StackGuard guard(L);
    const int first = lua_gettop(L) - count + 1;
    if (message_index < 0 || message_index >= _declarations.message_count()) {
        kvl::log_err << "[Network] Received unknown message from " << steam_id_to_string(sender.steam_id)
                     << std::endl;
        return;
    }
    const RpcMessage& message = _declarations.message(message_index);
    if (!default_lives()) {
        if (message.delivery == 1 || message.delivery == 2) {
            PendingCall call{message_index, {}, sender};
            for (int i = 0; i < count; ++i)
                call.arguments.emplace_back(L, first + i);
            _pending.push_back(std::move(call));
        }
        return;
    }
    Network* network = Network::instance();
    if (message.check == 1 && !sender.is_loopback() && !(network && network->is_my_client(sender))) {
        kvl::log_err << "[Network] Received a client-to-server message from " << steam_id_to_string(sender.steam_id)
                     << " who is not my client." << std::endl;
        return;
    }
    if (message.check == 2 && !sender.is_loopback() && !(network && network->is_my_server(sender))) {
        kvl::log_err << "[Network] Received a server-to-client message from " << steam_id_to_string(sender.steam_id)
                     << " who is not my server." << std::endl;
        return;
    }
    const kvl::ScriptRef* receiver = &_default;
    if (!message.receiver.is_null() && !message.receiver.empty()) {
        const auto found = _named.find(message.receiver);
        receiver = found == _named.end() ? nullptr : &found->second;
    }
    if (!receiver || !rpc_receiver_usable(*receiver) || receiver->state() != L) {
        kvl::log_err << "[Network] Network has no receiver named " << message.receiver << std::endl;
        return;
    }
    lua_pushcfunction(L, kvl::LuaInterpreter::report_error);
    const int reporter = lua_gettop(L);
    const int object = receiver->deref(L);
    lua_getfield(L, object, message.name.is_null() ? "" : message.name.c_str());
    if (!lua_isfunction(L, -1)) {
        kvl::log_err << "[Network] Network callback object " << message.receiver
                     << " does not have any implementation for method " << message.name << std::endl;
        return;
    }
    lua_pushvalue(L, object);
    for (int i = 0; i < count; ++i)
        lua_pushvalue(L, first + i);
    RPCCaller::push_new(L, {sender});
    lua_remove(L, object);
    kvl::script::State(L).call(reporter, lua_gettop(L));
}

void RpcReceivers::replay() {
    if (_pending.empty() || !default_lives())
        return;
    lua_State* L = _default.state();
    kvl::script::StackGuard guard(L);
    std::vector<PendingCall> calls = std::move(_pending);
    _pending.clear();
    for (const PendingCall& call : calls) {
        bool usable = true;
        for (const kvl::ScriptRef& argument : call.arguments)
            usable = usable && !argument.empty() && argument.main_thread() == _default.main_thread() &&
                     argument.version() == _default.version();
        if (!usable)
            continue;
        for (const kvl::ScriptRef& argument : call.arguments)
            argument.deref(L);
        dispatch(L, call.message_index, int(call.arguments.size()), call.sender);
    }
}
