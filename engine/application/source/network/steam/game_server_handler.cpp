#include "network/steam/game_server_handler.h"

#include "platform/steam/steam_api.h"

namespace zq {

bool SteamGameServerHandler::start(uint32_t ip, uint16_t port) { return SteamGameServer_Init(ip, 0, port, 0, 0, 2, "", ""); }

void SteamGameServerHandler::stop() { SteamGameServer_Shutdown(); }

} // namespace zq
