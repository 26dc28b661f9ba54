#pragma once
// What the engine knows of the machine for quality choices and reports: the
// video memory, the graphics card's category, the DirectX version the data
// checks, the platform and renderer names, and the default sound device.
// The figures are process-wide; the renderer and the sound layer fill them
// in where they can, each keeping its default until then: 512 MB and
// HIGHEND (with its line), empty sound-device texts. Scripts reach them
// through the application's "SystemInfo".
#include "korvelx/collections/idstring.h"
#include "korvelx/script/binding/script_reference.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvl {

class SystemInfo : public ScriptReference<SystemInfo> {
public:
    static constexpr uint32_t TYPE_ID = 0x51E7D1F0;
    static constexpr const char* TYPE_NAME = "SystemInfo";
    static void register_script_methods(script::ClassBinding<SystemInfo>& binding);

    enum GpuCategory : int32_t { HIGHEND = 0, RECOMMENDED = 1, MINIMAL = 2 };
    // 9.0c: major × 65536 + minor × 256 + the letter's place in the alphabet.
    static constexpr int32_t DIRECTX_9_0C = 589827;

    // The default playback device as the sound layer describes it.
    struct SoundCard {
        std::string description;
        std::string hardware_id;
        std::string provider;
        std::string driver_name;
        std::string driver_version;
    };

    static int32_t video_memory_mb();
    // HIGHEND, with "[SystemInfo] Failed detecting GPU power. Defaulting to HIGHEND." on
    // the info channel, when the category is not known.
    static int32_t gpu_category();

    // nullopt: unknown again.
    static void set_video_memory_mb(std::optional<int32_t> megabytes);
    static void set_gpu_category(std::optional<int32_t> category);

    // What the device layer stands for.
    static int32_t directx_version() { return DIRECTX_9_0C; }
    // A version text such as "9.0c" or "10.0" as a number; -1 when it is none.
    static int32_t parse_directx_version(std::string_view text);
    // The version the game requires: 9.0c unless set.
    static int32_t required_directx_version();
    static void set_required_directx_version(int32_t version);
    // Whether the installed version is at least the required one.
    static bool valid_dx_version() { return directx_version() >= required_directx_version(); }

    static idstring platform_name() { return idstring("WIN32"); }
    static idstring renderer_name() { return idstring("DX9"); }

    // Asks the installed source once, on first use (the sound layer opens
    // the device to answer); empty texts without a source.
    static SoundCard sound_card();
    static void set_sound_card(const SoundCard& card);
    using SoundCardSource = SoundCard (*)();
    // Null: none; the next read asks the new source.
    static void set_sound_card_source(SoundCardSource source);

    // The script object's view.
    int32_t video_memory() const { return video_memory_mb(); }
    bool valid_dx_version_script() const { return valid_dx_version(); }
};

} // namespace kvl
