#pragma once
// The entry points of the lighting devices' library ("LightFX.dll"), as the
// engine calls them. Every call answers a result code; 0 is success.
#include <cstdint>

namespace light_fx {

using Result = uint32_t;
constexpr Result SUCCESS = 0;
constexpr Result NO_DEVICES = 3;

// One light's colour, in this byte order.
struct LightColor {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t brightness;
};

// The action of LFX_ActionColorEx that fades from the first colour to the second.
constexpr uint32_t ACTION_MORPH = 1;

extern "C" {
using Initialize = Result (*)();
using Release = Result (*)();
using Reset = Result (*)();
using Update = Result (*)();
using Light = Result (*)(uint32_t location, uint32_t color);
using ActionColor = Result (*)(uint32_t location, uint32_t action, uint32_t color);
using ActionColorEx = Result (*)(uint32_t location, uint32_t action, uint32_t color, uint32_t end_color);
using SetTiming = Result (*)(int32_t time);
using GetNumDevices = Result (*)(uint32_t* devices);
using GetNumLights = Result (*)(uint32_t device, uint32_t* lights);
using SetLightColor = Result (*)(uint32_t device, uint32_t light, const LightColor* color);
}

} // namespace light_fx
