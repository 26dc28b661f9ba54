// Test-only stand-ins for the lighting devices' library: every call is
// written to a record the test reads back. Built in variants: the full one
// (two devices of three and two lights), one without LFX_Update, and ones
// whose initialisation answers "no device" or another failure.
#include "online/light_fx_api.h"

#include <cstdio>
#include <string>

namespace {

std::string record;

light_fx::Result note(const std::string& call) {
    record += call;
    record += '\n';
    return light_fx::SUCCESS;
}

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) const char* lfx_test_record() { return record.c_str(); }
__attribute__((visibility("default"))) void lfx_test_clear() { record.clear(); }

__attribute__((visibility("default"))) light_fx::Result LFX_Initialize() {
    note("LFX_Initialize");
    return LIGHT_FX_INITIALIZE_ANSWER;
}
__attribute__((visibility("default"))) light_fx::Result LFX_Release() { return note("LFX_Release"); }
__attribute__((visibility("default"))) light_fx::Result LFX_Reset() { return note("LFX_Reset"); }
#ifndef LIGHT_FX_WITHOUT_UPDATE
__attribute__((visibility("default"))) light_fx::Result LFX_Update() { return note("LFX_Update"); }
#endif
__attribute__((visibility("default"))) light_fx::Result LFX_Light(uint32_t location, uint32_t color) {
    return note("LFX_Light " + hex(location) + " " + hex(color));
}
__attribute__((visibility("default"))) light_fx::Result LFX_ActionColor(uint32_t location, uint32_t action,
                                                                         uint32_t color) {
    return note("LFX_ActionColor " + hex(location) + " " + std::to_string(action) + " " + hex(color));
}
__attribute__((visibility("default"))) light_fx::Result LFX_ActionColorEx(uint32_t location, uint32_t action,
                                                                           uint32_t color, uint32_t end_color) {
    return note("LFX_ActionColorEx " + hex(location) + " " + std::to_string(action) + " " + hex(color) + " " +
                hex(end_color));
}
__attribute__((visibility("default"))) light_fx::Result LFX_SetTiming(int32_t time) {
    return note("LFX_SetTiming " + std::to_string(time));
}
__attribute__((visibility("default"))) light_fx::Result LFX_GetNumDevices(uint32_t* devices) {
    *devices = 2;
    return note("LFX_GetNumDevices");
}
__attribute__((visibility("default"))) light_fx::Result LFX_GetNumLights(uint32_t device, uint32_t* lights) {
    *lights = device == 0 ? 3 : 2;
    return note("LFX_GetNumLights " + std::to_string(device));
}
__attribute__((visibility("default"))) light_fx::Result LFX_SetLightColor(uint32_t device, uint32_t light,
                                                                           const light_fx::LightColor* color) {
    return note("LFX_SetLightColor " + std::to_string(device) + " " + std::to_string(light) + " " +
                std::to_string(color->red) + " " + std::to_string(color->green) + " " + std::to_string(color->blue) +
                " " + std::to_string(color->brightness));
}

} // extern "C"
