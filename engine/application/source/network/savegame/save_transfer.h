#pragma once
// A saved game sent to a client: cut into 1100-byte ordered segments under a
// transfer id, and put back together on the client, where a segment of
// another transfer discards a partial one.
#include <cstdint>
#include <vector>

class Connection;

class SaveTransfer {
public:
    // Queues the game's segments on the connection under a new transfer id;
    // false, with an ERR line, for a game past 32767 segments.
    static bool send(Connection& connection, const std::vector<uint8_t>& game);

    // Stores one segment; true when it completed the game, which take_game
    // then hands over.
    bool receive(uint16_t transfer_id, uint32_t total_size, int16_t index, const uint8_t* bytes, uint32_t length);
    // The whole game; the state is idle again.
    std::vector<uint8_t> take_game();

    int32_t transfer_id() const { return _transfer_id; }
    uint32_t total_size() const { return _total_size; }
    int32_t segment_count() const { return _segment_count; }
    int32_t segments_received() const { return _segments_received; }

private:
    void clear();

    int32_t _transfer_id = -1;
    uint32_t _total_size = 0;
    std::vector<uint8_t> _game;
    std::vector<uint8_t> _received;
    int32_t _segment_count = 0;
    int32_t _segments_received = 0;
};
