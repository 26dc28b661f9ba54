#pragma once
// A group of peers that scripts call declared remote messages on, as if the
// messages were its methods. Scripts own it.
#include "network/datagram_sender.h"

#include "korvelx/script/classes/owned_script_reference.h"

#include <cstdint>
#include <string>
#include <vector>

class RPCCaller : public kvl::OwnedScriptReference<RPCCaller> {
public:
    static constexpr uint32_t TYPE_ID = 0x05227D0A;
    static constexpr const char* TYPE_NAME = "RPCCaller";

    RPCCaller() = default;
    explicit RPCCaller(const Address& peer) : _peers{peer} {}
    explicit RPCCaller(std::vector<Address> peers) : _peers(std::move(peers)) {}

    void on_script_release() override { delete this; }

    const std::vector<Address>& peers() const { return _peers; }
    bool empty() const { return _peers.empty(); }
    // Peers are the same when their Steam ids are.
    void add(const RPCCaller& other);
    void add(const Address& peer);
    void remove(const RPCCaller& other);
    // The peers' Steam ids, joined with ", ".
    std::string text() const;

    // Sends the declared message with the stack values first.. first + count - 1
    // to every peer. An index outside 0..255 fails with "Too many rpc messages".
    void send(lua_State* L, int32_t message_index, int first, int count) const;

    // Pushes a new caller that scripts own.
    static void push_new(lua_State* L, std::vector<Address> peers);
    // The caller at the stack index; a dead or foreign value stands for an
    // empty caller.
    static const RPCCaller& at(lua_State* L, int index);

    static void register_script_methods(kvl::script::ClassBinding<RPCCaller>& binding);

private:
    std::vector<Address> _peers;
};
