#include "steam_language.h"

#include <atomic>

namespace {

std::string no_apps_interface() { return std::string(); }

std::atomic<SteamLanguageSource> language_source{&no_apps_interface};

} // namespace

std::string steam_current_game_language() { return language_source.load()(); }

void set_steam_language_source(SteamLanguageSource source) {
    language_source = source ? source : &no_apps_interface;
}
