#pragma once
// "LightFX": the lights of lighting devices, driven through the device
// maker's library, which "init" loads at run time. Until an "init" has
// resolved the entry points a setter needs from a loaded library, the
// setter calls nothing.
#include "online/light_fx_api.h"

#include "korvelx/script/binding/script_reference.h"
#include "korvelx/script/binding/stiff_object.h"
#include "korvelx/utility/auto_created_singleton.h"
#include "korvelx/utility/system/windll.h"

#include <cstdint>
#include <string>

class LightFX : public kvl::AutoCreatedSingleton<LightFX, kvl::EmptySingeltonTagStruct>,
                public kvl::ScriptReference<LightFX>,
                public kvl::StiffObject {
public:
    static constexpr uint32_t TYPE_ID = 1006438161;
    static constexpr const char* TYPE_NAME = "LightFX";

    // The library is looked for by the loader's search; tests name their own.
    explicit LightFX(const std::string& library = "LightFX.dll");
    ~LightFX() override;

    // Loads the library and resolves its entry points: 0, or -1 with the
    // reason on "INF".
    int32_t init();
    int32_t reset();
    int32_t set_color_all_devices(const char* location, const char* color, const char* brightness);
    int32_t set_rgb_all_devices(uint8_t red, uint8_t green, uint8_t blue, uint8_t brightness);
    // The location is not used: a morph covers every light.
    int32_t morph_color_all_devices(const char* color, const char* brightness, const char* end_color,
                                    const char* end_brightness, int32_t time);

    // The values of the script words; null is a missing word.
    static uint32_t location_value(const char* word);
    static uint32_t color_value(const char* word);
    static uint32_t brightness_value(const char* word);

    static void register_script_methods(kvl::script::ClassBinding<LightFX>& binding);

private:
    void forget_entry_points();

    kvl::WinDLL _library;
    light_fx::Initialize _initialize = nullptr;
    light_fx::Release _release = nullptr;
    light_fx::Reset _reset = nullptr;
    light_fx::Update _update = nullptr;
    light_fx::Light _light = nullptr;
    light_fx::ActionColor _action_color = nullptr;
    light_fx::ActionColorEx _action_color_ex = nullptr;
    light_fx::SetTiming _set_timing = nullptr;
    light_fx::GetNumDevices _get_num_devices = nullptr;
    light_fx::GetNumLights _get_num_lights = nullptr;
    light_fx::SetLightColor _set_light_color = nullptr;
};
