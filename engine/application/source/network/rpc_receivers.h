#pragma once
// Who hears received remote calls: the default receiver, receivers by name,
// and the reliable and ordered calls that came while no default receiver
// was there, kept to be replayed in arrival order.
#include "network/datagram_sender.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/script/binding/script_ref.h"

#include "lua.h"

#include <cstdint>
#include <map>
#include <vector>

class RpcDeclarations;

class RpcReceivers {
public:
    explicit RpcReceivers(const RpcDeclarations& declarations) : _declarations(declarations) {}

    void set_default(const kvl::ScriptRef& receiver) { _default = receiver; }
    const kvl::ScriptRef& default_receiver() const { return _default; }
    void set_named(kvl::idstring name, const kvl::ScriptRef& receiver) { _named[name] = receiver; }

    // Hands the call with the count values on the stack top (its decoded
    // parameters) to its receiver's method of the message's name.
    void dispatch(lua_State* L, int32_t message_index, int count, const Address& sender);
    // Replays the waiting calls once a default receiver lives.
    void replay();
    size_t pending() const { return _pending.size(); }

private:
    struct PendingCall {
        int32_t message_index = 0;
        std::vector<kvl::ScriptRef> arguments;
        Address sender;
    };
    bool default_lives() const;

    const RpcDeclarations& _declarations;
    kvl::ScriptRef _default;
    std::map<kvl::idstring, kvl::ScriptRef> _named;
    std::vector<PendingCall> _pending;
};
