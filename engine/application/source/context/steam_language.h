#pragma once
// The game language that the Steam layer reports for the running game. The
// layer's in-process minimum has no apps interface, so the answer is empty
// until the online layer provides one; tests put their own answer in place.
#include <string>

using SteamLanguageSource = std::string (*)();

// The current game language, or an empty text when Steam cannot tell.
std::string steam_current_game_language();

// Replaces the source of the answer; null restores the built-in one.
void set_steam_language_source(SteamLanguageSource source);
