#include "openal/device/efx.h"

namespace openal::efx {

LPALGENEFFECTS alGenEffects = nullptr;
LPALDELETEEFFECTS alDeleteEffects = nullptr;
LPALISEFFECT alIsEffect = nullptr;
LPALEFFECTI alEffecti = nullptr;
LPALEFFECTIV alEffectiv = nullptr;
LPALEFFECTF alEffectf = nullptr;
LPALEFFECTFV alEffectfv = nullptr;
LPALGETEFFECTI alGetEffecti = nullptr;
LPALGETEFFECTIV alGetEffectiv = nullptr;
LPALGETEFFECTF alGetEffectf = nullptr;
LPALGETEFFECTFV alGetEffectfv = nullptr;
LPALGENFILTERS alGenFilters = nullptr;
LPALDELETEFILTERS alDeleteFilters = nullptr;
LPALISFILTER alIsFilter = nullptr;
LPALFILTERI alFilteri = nullptr;
LPALFILTERIV alFilteriv = nullptr;
LPALFILTERF alFilterf = nullptr;
LPALFILTERFV alFilterfv = nullptr;
LPALGETFILTERI alGetFilteri = nullptr;
LPALGETFILTERIV alGetFilteriv = nullptr;
LPALGETFILTERF alGetFilterf = nullptr;
LPALGETFILTERFV alGetFilterfv = nullptr;
LPALGENAUXILIARYEFFECTSLOTS alGenAuxiliaryEffectSlots = nullptr;
LPALDELETEAUXILIARYEFFECTSLOTS alDeleteAuxiliaryEffectSlots = nullptr;
LPALISAUXILIARYEFFECTSLOT alIsAuxiliaryEffectSlot = nullptr;
LPALAUXILIARYEFFECTSLOTI alAuxiliaryEffectSloti = nullptr;
LPALAUXILIARYEFFECTSLOTIV alAuxiliaryEffectSlotiv = nullptr;
LPALAUXILIARYEFFECTSLOTF alAuxiliaryEffectSlotf = nullptr;
LPALAUXILIARYEFFECTSLOTFV alAuxiliaryEffectSlotfv = nullptr;
LPALGETAUXILIARYEFFECTSLOTI alGetAuxiliaryEffectSloti = nullptr;
LPALGETAUXILIARYEFFECTSLOTIV alGetAuxiliaryEffectSlotiv = nullptr;
LPALGETAUXILIARYEFFECTSLOTF alGetAuxiliaryEffectSlotf = nullptr;
LPALGETAUXILIARYEFFECTSLOTFV alGetAuxiliaryEffectSlotfv = nullptr;

const char* const entry_point_names[ENTRY_POINT_COUNT] = {
    "alGenEffects",
    "alDeleteEffects",
    "alIsEffect",
    "alEffecti",
    "alEffectiv",
    "alEffectf",
    "alEffectfv",
    "alGetEffecti",
    "alGetEffectiv",
    "alGetEffectf",
    "alGetEffectfv",
    "alGenFilters",
    "alDeleteFilters",
    "alIsFilter",
    "alFilteri",
    "alFilteriv",
    "alFilterf",
    "alFilterfv",
    "alGetFilteri",
    "alGetFilteriv",
    "alGetFilterf",
    "alGetFilterfv",
    "alGenAuxiliaryEffectSlots",
    "alDeleteAuxiliaryEffectSlots",
    "alIsAuxiliaryEffectSlot",
    "alAuxiliaryEffectSloti",
    "alAuxiliaryEffectSlotiv",
    "alAuxiliaryEffectSlotf",
    "alAuxiliaryEffectSlotfv",
    "alGetAuxiliaryEffectSloti",
    "alGetAuxiliaryEffectSlotiv",
    "alGetAuxiliaryEffectSlotf",
    "alGetAuxiliaryEffectSlotfv",
};

namespace {
// The slots in the order of entry_point_names.
void** const efx_entry_point_slots[ENTRY_POINT_COUNT] = {
    reinterpret_cast<void**>(&alGenEffects),
    reinterpret_cast<void**>(&alDeleteEffects),
    reinterpret_cast<void**>(&alIsEffect),
    reinterpret_cast<void**>(&alEffecti),
    reinterpret_cast<void**>(&alEffectiv),
    reinterpret_cast<void**>(&alEffectf),
    reinterpret_cast<void**>(&alEffectfv),
    reinterpret_cast<void**>(&alGetEffecti),
    reinterpret_cast<void**>(&alGetEffectiv),
    reinterpret_cast<void**>(&alGetEffectf),
    reinterpret_cast<void**>(&alGetEffectfv),
    reinterpret_cast<void**>(&alGenFilters),
    reinterpret_cast<void**>(&alDeleteFilters),
    reinterpret_cast<void**>(&alIsFilter),
    reinterpret_cast<void**>(&alFilteri),
    reinterpret_cast<void**>(&alFilteriv),
    reinterpret_cast<void**>(&alFilterf),
    reinterpret_cast<void**>(&alFilterfv),
    reinterpret_cast<void**>(&alGetFilteri),
    reinterpret_cast<void**>(&alGetFilteriv),
    reinterpret_cast<void**>(&alGetFilterf),
    reinterpret_cast<void**>(&alGetFilterfv),
    reinterpret_cast<void**>(&alGenAuxiliaryEffectSlots),
    reinterpret_cast<void**>(&alDeleteAuxiliaryEffectSlots),
    reinterpret_cast<void**>(&alIsAuxiliaryEffectSlot),
    reinterpret_cast<void**>(&alAuxiliaryEffectSloti),
    reinterpret_cast<void**>(&alAuxiliaryEffectSlotiv),
    reinterpret_cast<void**>(&alAuxiliaryEffectSlotf),
    reinterpret_cast<void**>(&alAuxiliaryEffectSlotfv),
    reinterpret_cast<void**>(&alGetAuxiliaryEffectSloti),
    reinterpret_cast<void**>(&alGetAuxiliaryEffectSlotiv),
    reinterpret_cast<void**>(&alGetAuxiliaryEffectSlotf),
    reinterpret_cast<void**>(&alGetAuxiliaryEffectSlotfv),
};
} // namespace

bool resolve_entry_points() {
    bool all = true;
    for (int i = 0; i < ENTRY_POINT_COUNT; ++i) {
        *efx_entry_point_slots[i] = alGetProcAddress(entry_point_names[i]);
        if (!*efx_entry_point_slots[i]) all = false;
    }
    return all;
}

} // namespace openal::efx
