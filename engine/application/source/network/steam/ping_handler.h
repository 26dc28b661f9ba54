#pragma once
// Stands for measuring round trips to peers over sockets of its own; it is
// never switched on, so it opens nothing and measures nothing.
#include <cstdint>
#include <utility>
#include <vector>

struct lua_State;

namespace kvl::network::steam {

class PingHandler {
public:
    PingHandler() = default;
    ~PingHandler();
    PingHandler(const PingHandler&) = delete;
    PingHandler& operator=(const PingHandler&) = delete;

    // Logs "FAILED TO INIT!" when this machine has no valid user id.
    void init();
    void update() {}
    bool enabled() const { return _enabled; }
    // Pushes a new table of the pings by Steam id text.
    void get_pings(lua_State* L) const;

private:
    uint32_t _listen_socket = 0;
    std::vector<uint64_t> _peers;
    std::vector<std::pair<uint64_t, float>> _results;
    bool _enabled = false;
    uint64_t _own_id = 0;
};

} // namespace kvl::network::steam
