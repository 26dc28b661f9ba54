// The sample game's sound: the device information and the device's class as
// a program sees them, and a start-up without a usable device.
#include "executable_fixture.h"
#include "game_console.h"
#include "sample_screenshot.h"

#include <string>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

// A failed assert is a script error, which ends the game with 255.
const char* const sound_game = R"lua(
function init()
    local renderers = SoundSettings:renderers()
    assert(#renderers == 1 and renderers[1] == "OpenAL Soft", "renderers " .. table.concat(renderers, ","))
    local qualities = SoundSettings:qualities()
    assert(table.concat(qualities, ",") == "low,medium,high", "qualities " .. table.concat(qualities, ","))
    assert(SoundSettings:settings_renderer() == "OpenAL Soft")
    assert(SoundSettings:settings_quality() == "high", SoundSettings:settings_quality())
    assert(SoundSettings:settings_effects() == true)
    assert(SoundSettings:enabled("OpenAL Soft") == true)
    assert(SoundSettings:enabled("custom") == true)
    assert(SoundSettings:supports_quality("OpenAL Soft", "high") == true)
    assert(SoundSettings:supports_quality("OpenAL Soft", "none") == true)
    assert(SoundSettings:supports_effects("OpenAL Soft") == true)
    assert(SoundSettings:available_voices("OpenAL Soft") == 128)

    SoundSettings:set_settings("custom", false, "low")
    assert(SoundSettings:settings_renderer() == "custom")
    assert(SoundSettings:settings_effects() == false)
    assert(SoundSettings:settings_quality() == "low")
    SoundSettings:autodetect_settings()
    assert(SoundSettings:settings_renderer() == "OpenAL Soft")
    assert(SoundSettings:settings_quality() == "high")

    local keys = {}
    for key in pairs(Device) do keys[#keys + 1] = key end
    table.sort(keys)
    assert(table.concat(keys, ",") == "__eq,__gc,__index,__properties,__property_writers,__tostring," ..
           "alive,extension,key,script_reference,script_value,set_extension,tostring,type_id,type_name",
           table.concat(keys, ","))
    assert(__classes.Device == Device)
    assert(Device.type_name == "Device" and string.lower(tostring(Device.type_id)):match("0x0*(%x+)$") == "38ff8780")
    assert(Device.__index == Device and Device.script_reference == true and Device.script_value == false)
    assert(next(Device.__properties) == nil and next(Device.__property_writers) == nil)
    assert(tostring(SoundSettings):match("^%[DeviceInfo %x+%]$"), tostring(SoundSettings))
    print("[sound] all held")
end
function update() end
function render() end
)lua";

TEST_F(Executable, TheProgramSeesTheSoundSettingsAndTheDeviceClass) {
    write_main(sound_game);
    const GameProcess run = start(game_arguments({"-fl_boot"}), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run);
    EXPECT_GE(console.index_of("INF", "[sound] all held"), 0);
    // The sample's settings and configuration are whole: nothing to complain of.
    for (const auto& line : console.lines()) {
        if (line.channel != "ERR") continue;
        EXPECT_TRUE(line.text.find("[OpenAL]") == std::string::npos &&
                    line.text.find("[DeviceInfo]") == std::string::npos &&
                    line.text.find("sound_settings") == std::string::npos)
            << line.text;
    }
}

TEST_F(Executable, TheNilRendererFailsTheStartUpWithTheSoundCardMessage) {
    write_game_file("db/sound_config.xml", R"(<sound_config>
    <devices><device name="nil"/><device name="custom"/></devices>
</sound_config>)");
    const GameProcess run = start(quick_arguments({"-q"}), "game");
    EXPECT_EQ(wait_status(run), 255) << errors(run);
    const std::string crashlog = read_file(shell_test::find_screenshot(root, "crashlog.txt"));
    EXPECT_NE(crashlog.find("This game requires a working sound card. Make sure you have a sound card enabled."),
              std::string::npos)
        << crashlog << errors(run);
}

} // namespace
