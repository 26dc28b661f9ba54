// The saved game between server and client: written to memory and sent on
// "drop_in", assembled, loaded and confirmed on the client.
#include "network/network.h"
#include "network/savegame/save_game_memory.h"
#include "network/session_packets.h"
#include "network/units/unit_synchronizer.h"

#include "scene/saves/save.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/utility/log.h"

std::vector<uint8_t> save_game_to_memory(lua_State* L) {
    Save* save = Save::instance();
    if (!save || !L)
        return {};
    // The archive holds a counted reference and frees its store with it, so
    // the store lives on the heap.
    kvl::MemoryDataStore* store = new kvl::MemoryDataStore;
    kvl::Archive archive("memory", store, 0, 0, true);
    if (!save->write_saved_game(archive, L))
        return {};
    return std::vector<uint8_t>(store->data(), store->data() + store->size());
}

bool load_game_from_memory(const std::vector<uint8_t>& game, lua_State* L) {
    Save* save = Save::instance();
    if (!save || !L)
        return false;
    kvl::Archive archive("memory", new kvl::ConstMemoryDataStore(game.data(), uint32_t(game.size()), false), 0,
                         game.size(), false);
    return save->read_saved_game(archive, L);
}

void Network::receive_save_segment(Connection& from, uint16_t transfer_id, uint32_t total_size, int16_t index,
                                   const uint8_t* bytes, uint32_t length) {
    if (!_save_transfer.receive(transfer_id, total_size, index, bytes, length))
        return;
    kvl::log_inf << "[Network] Received all save game segments -- loading game" << std::endl;
    load_game_from_memory(_save_transfer.take_game(), kvl::LuaInterpreter::main_lua_state());
    kvl::log_inf << "[Network] Sending save game received packet" << std::endl;
    from.send(make_packet<SaveGameReceivedPacket>());
}

void SaveGameSegmentPacket::handle(Connection& connection, uint16_t) {
    kvl::log_inf << "[Network] Receive save game segment " << _index << " of "
                 << (_total_size + SEGMENT_BYTES - 1) / SEGMENT_BYTES << std::endl;
    Network* network = Network::instance();
    if (!network || !network->is_my_server(connection.peer()))
        return;
    network->receive_save_segment(connection, _transfer_id, _total_size, int16_t(_index), _data.data(),
                                  uint32_t(_data.size()));
}

void SaveGameReceivedPacket::handle(Connection&, uint16_t) {
    // Tables recorded before the game was loaded are stale for every peer.
    UnitSynchronizer::instance().raise_table_generation();
}
