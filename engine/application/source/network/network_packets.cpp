// What the session's own packets do on arrival.
#include "network/network.h"
#include "network/rpc_codec.h"
#include "network/rpc_packets.h"
#include "network/rpc_receivers.h"
#include "network/session_packets.h"

#include "korvelx/script/binding/stack_guard.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/utility/log.h"

void IAmServerPacket::handle(Connection& connection, uint16_t) {
    if (Network* network = Network::instance())
        network->on_server_hello(connection.peer());
}

void IAmClientPacket::handle(Connection& connection, uint16_t) {
    if (Network* network = Network::instance())
        network->on_client_hello(connection.peer());
}

void IAmServerPacketPing::handle(Connection& connection, uint16_t) {
    if (Network* network = Network::instance())
        network->on_server_ping_hello(connection.peer());
}

void RPCParentPacket::handle(Connection& connection, uint16_t) {
    Network* network = Network::instance();
    kvl::LuaInterpreter* interpreter = kvl::LuaInterpreter::current();
    lua_State* L = interpreter ? interpreter->state() : nullptr;
    if (!network || !L)
        return;
    kvl::script::StackGuard guard(L);
    const RpcDeclarations& declarations = network->declarations();
    if (_message_index < 0 || _message_index >= declarations.message_count()) {
        network->receivers().dispatch(L, _message_index, 0, connection.peer());
        return;
    }
    // Decoded once: a packet handled again reuses its values.
    if (_arguments.empty() && !declarations.message(_message_index).parameters.empty()) {
        const int first = lua_gettop(L) + 1;
        const int count = rpc_decode_block(declarations.message(_message_index).parameters, _parameter_block.data(),
                                           _parameter_block.size(), L, &connection);
        for (int i = 0; i < count; ++i)
            _arguments.emplace_back(L, first + i);
        lua_settop(L, first - 1);
    }
    if (rpc_wire::hash_enabled() && _declaration_hash != network->declaration_hash()) {
        kvl::log_err << "Network failed to verify hash!" << std::endl;
        return;
    }
    for (const kvl::ScriptRef& argument : _arguments)
        argument.deref(L);
    network->receivers().dispatch(L, _message_index, int(_arguments.size()), connection.peer());
}
