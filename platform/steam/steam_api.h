#pragma once
// The entry points of the online-services layer that the start-up shell and
// the frame call. Until the layer's networking and identity exist these are
// served in process: start-up always succeeds, callbacks find nothing to
// deliver, and there is no user or utility interface yet.
#include <cstdint>
#include <string>

bool SteamAPI_Init();
void SteamAPI_RunCallbacks();
void SteamAPI_Shutdown();
// The crash text that goes with a mini dump written afterwards.
void SteamAPI_SetMiniDumpComment(const char* comment);
// No dump service stands behind the layer yet: the call is recorded only.
void SteamAPI_WriteMiniDump(uint32_t exception_code, void* exception_pointers, uint32_t build_id);

namespace platform::steam {

// What the layer holds, for the shell's crash path and for tests.
bool is_initialized();
std::string mini_dump_comment();
uint32_t mini_dump_count();

} // namespace platform::steam
