#include "platform/steam/steam_api.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<bool> initialized{false};
std::atomic<uint32_t> dumps_written{0};
std::mutex comment_lock;
std::string comment_text;

} // namespace

bool SteamAPI_Init() {
    initialized = true;
    return true;
}

void SteamAPI_RunCallbacks() {}

void SteamAPI_Shutdown() { initialized = false; }

void SteamAPI_SetMiniDumpComment(const char* comment) {
    std::lock_guard<std::mutex> hold(comment_lock);
    comment_text = comment ? comment : "";
}

void SteamAPI_WriteMiniDump(uint32_t, void*, uint32_t) { ++dumps_written; }

namespace platform::steam {

bool is_initialized() { return initialized; }

std::string mini_dump_comment() {
    std::lock_guard<std::mutex> hold(comment_lock);
    return comment_text;
}

uint32_t mini_dump_count() { return dumps_written; }

} // namespace platform::steam
