#pragma once
// The game server that authenticates joining clients: while it runs, the
// layer's game-server interfaces exist and answer under its own id. Its
// least form: logged on and off, nothing announced.
#include <cstdint>

namespace zq {

class SteamGameServerHandler {
public:
    // False when the layer cannot start a game server.
    static bool start(uint32_t ip, uint16_t port);
    static void stop();
};

} // namespace zq
