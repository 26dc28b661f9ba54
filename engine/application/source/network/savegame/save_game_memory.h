#pragma once
// The current game as a saved game in memory, and back.
#include "lua.h"

#include <cstdint>
#include <vector>

// Empty when there is no Save or the save failed.
std::vector<uint8_t> save_game_to_memory(lua_State* L);
bool load_game_from_memory(const std::vector<uint8_t>& game, lua_State* L);
