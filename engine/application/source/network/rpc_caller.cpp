#include "network/rpc_caller.h"

#include "network/network.h"
#include "network/rpc_codec.h"
#include "network/rpc_packets.h"
#include "network/steam/network_text.h"

#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/utility/error.h"

#include <algorithm>

void RPCCaller::add(const Address& peer) {
    if (std::none_of(_peers.begin(), _peers.end(), [&](const Address& p) { return p.steam_id == peer.steam_id; }))
        _peers.push_back(peer);
}

void RPCCaller::add(const RPCCaller& other) {
    for (const Address& peer : other._peers)
        add(peer);
}

void RPCCaller::remove(const RPCCaller& other) {
    for (const Address& gone : other._peers)
        _peers.erase(std::remove_if(_peers.begin(), _peers.end(),
                                    [&](const Address& p) { return p.steam_id == gone.steam_id; }),
                     _peers.end());
}

std::string RPCCaller::text() const {
    std::string joined;
    for (size_t i = 0; i < _peers.size(); ++i) {
        if (i)
            joined += ", ";
        joined += steam_id_to_string(_peers[i].steam_id);
    }
    return joined;
}

void RPCCaller::send(lua_State* L, int32_t message_index, int first, int count) const {
    if (!(message_index >= 0 && message_index <= 255))
        kvl::throw_check_failure("network/rpc", __LINE__, "index >= 0 && index <=255", "Too many rpc messages");
    Network* network = Network::instance();
    KVL_CHECK_MSG(network != nullptr, "No network session");
    const RpcMessage& message = network->declarations().message(message_index);
    std::vector<uint8_t> block = rpc_pack_block(message.parameters, L, first, count);
    Packet* packet = nullptr;
    if (message.delivery == 0)
        packet = make_packet<RPCUnreliablePacket>(message_index, std::move(block));
    else if (message.delivery == 1)
        packet = make_packet<RPCReliablePacket>(message_index, std::move(block));
    else
        packet = make_packet<RPCOrderedPacket>(message_index, std::move(block));
    for (const Address& peer : _peers)
        network->connection(peer).send(packet);
}

void RPCCaller::push_new(lua_State* L, std::vector<Address> peers) { (new RPCCaller(std::move(peers)))->push(L); }

const RPCCaller& RPCCaller::at(lua_State* L, int index) {
    static const RPCCaller none;
    const RPCCaller* caller = kvl::script::reference_cast<RPCCaller>(L, index);
    return caller ? *caller : none;
}
