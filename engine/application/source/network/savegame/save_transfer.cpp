#include "network/savegame/save_transfer.h"

#include "network/connection.h"
#include "network/session_packets.h"
#include "network/units/unit_synchronizer.h"

#include "korvelx/utility/log.h"
#include "korvelx/utility/maths/shared_random.h"

#include <algorithm>
#include <cstring>

namespace {

uint32_t segments_of(uint32_t total_size) {
    return (total_size + SaveGameSegmentPacket::SEGMENT_BYTES - 1) / SaveGameSegmentPacket::SEGMENT_BYTES;
}

} // namespace

bool SaveTransfer::send(Connection& connection, const std::vector<uint8_t>& game) {
    const uint32_t total = uint32_t(game.size());
    if (game.size() > SaveGameSegmentPacket::MAX_TOTAL_SIZE) {
        kvl::log_err << "[Network] Save game of " << game.size() << " bytes is too large to send." << std::endl;
        return false;
    }
    const uint16_t transfer_id = uint16_t((uint64_t(kvl::next_random_state()) * 65536u) >> 32);
    for (uint32_t i = 0; i < segments_of(total); ++i) {
        kvl::log_inf << "[Network] Sending save game packet " << i << std::endl;
        connection.send(make_packet<SaveGameSegmentPacket>(transfer_id, uint16_t(i), game.data(), total));
    }
    // The peer's tables go again over the loaded game.
    UnitSynchronizer::instance().forget_tables(connection.peer());
    return true;
}

bool SaveTransfer::receive(uint16_t transfer_id, uint32_t total_size, int16_t index, const uint8_t* bytes,
                           uint32_t length) {
    kvl::log_inf << "[Network] Loading save game segment " << index << std::endl;
    if (total_size > SaveGameSegmentPacket::MAX_TOTAL_SIZE)
        return false;
    if (_transfer_id != int32_t(transfer_id) || _total_size != total_size) {
        clear();
        _transfer_id = transfer_id;
        _total_size = total_size;
        _segment_count = int32_t(segments_of(total_size));
        _game.assign(total_size, 0);
        _received.assign(size_t(_segment_count), 0);
    }
    if (index < 0 || index >= _segment_count || _received[size_t(index)])
        return false;
    const size_t offset = size_t(index) * SaveGameSegmentPacket::SEGMENT_BYTES;
    const size_t copied = std::min<size_t>(length, total_size - offset);
    if (copied > 0)
        std::memcpy(_game.data() + offset, bytes, copied);
    _received[size_t(index)] = 1;
    ++_segments_received;
    return _segments_received == _segment_count;
}

std::vector<uint8_t> SaveTransfer::take_game() {
    std::vector<uint8_t> game = std::move(_game);
    clear();
    return game;
}

void SaveTransfer::clear() {
    _transfer_id = -1;
    _total_size = 0;
    _game.clear();
    _received.clear();
    _segment_count = 0;
    _segments_received = 0;
}
