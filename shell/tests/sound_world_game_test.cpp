// The sound world as a game's program sees it: the global "Sound" and every
// method of "SoundWorld" and "SoundObject" once, on the fixture game with a
// sound bank of its own. Status 0 only when every assert held.
#include "executable_fixture.h"
#include "game_console.h"

#include "../../engine/openal/tests/support/wav_writer.h"

#include <filesystem>
#include <string>

namespace sound_world_game_test {

namespace fs = std::filesystem;

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

const char* const sound_world_game = R"lua(
function init()
    local ear = Sample:create_camera()
    assert(Sound.type_name == "SoundWorld")
    assert(string.lower(tostring(Sound.type_id)):match("0x0*(%x+)$") == "2b327340")
    assert(__classes.SoundObject and __classes.SoundBase, "sound object classes")

    assert(Sound:make("nothing") == nil)
    assert(Sound:make("") == nil)
    assert(Sound:make_bank("ui", "nothing") == nil)
    local s = Sound:make_bank("ui", "click")
    assert(s.type_name == "SoundObject" and s:bank() == "ui" and s:cue() == "click")
    local banks = Sound:soundbanks()
    -- The sample's own bank and the test's.
    assert(#banks == 2 and (banks[1] == "ui" or banks[2] == "ui"), "soundbanks")
    local cues = Sound:cues("ui")
    assert(#cues == 2, "cues " .. #cues)
    Sound:add_soundbank("ui")

    Sound:clear_listeners()
    local id = Sound:add_listener(ear)
    local a, b, c = Sound:listener(id)
    assert(a == ear and b == ear and c == ear, "listener sources")
    assert(select("#", Sound:listener(id + 100)) == 0)
    Sound:set_listener(id, ear, ear, ear)
    Sound:set_listener_parameter(id, "floor", "wood")
    assert(Sound:listener_parameter(id, "floor") == "wood")
    assert(#Sound:listeners() == 1 and Sound:listeners()[1].id == id)
    Sound:set_listener_enabled(id, false)
    assert(#Sound:listeners() == 0)
    Sound:set_listener_enabled(id, true)
    Sound:remove_listener(id)
    assert(#Sound:listeners() == 0)

    local function count_of(list, wanted)
        local n = 0
        for _, name in ipairs(list) do if name == wanted then n = n + 1 end end
        return n
    end
    assert(count_of(Sound:categories(), "music") == 0, "no music category before it is named")
    Sound:set_volume("music", -6)
    assert(count_of(Sound:categories(), "music") == 1, "set_volume makes the music category")
    assert(math.abs(Sound:get_volume("music") + 6) < 0.001)
    Sound:set_control("music", "pitch_abs", 2)
    assert(Sound:get_control("music", "pitch_abs") == 2)
    Sound:set_control_ramp("music", "gain_abs", 0, 0.5, 0)
    assert(Sound:get_control("music", "gain_abs") == 0.5)
    assert(count_of(Sound:categories(), "music") == 1, "categories")
    Sound:pause("music")
    Sound:unpause("music")
    -- Nothing sets the device's flag: overriding asks for it and leaves it.
    assert(Sound:is_overriding_music() == false)
    Sound:override_music(true)
    assert(Sound:is_overriding_music() == false, "override_music changed the flag")
    Sound:override_music(false)
    assert(Sound:is_overriding_music() == false)

    assert(Sound:num_environments() == 2, "environments " .. Sound:num_environments())
    assert(Sound:environment_name(0) == "hall" and Sound:environment_name(1) == "cave")
    assert(Sound:environment_name(-1) == "", "environment -1")
    assert(Sound:environment_name(Sound:num_environments()) == "", "environment past the count")
    Sound:set_environment("hall")
    Sound:set_environment_blend("hall", "cave", 0.5)
    Sound:blend_environment("hall", 1)
    assert(Sound:environment_parameter("hall", "echo_distance") == 250)
    assert(Sound:environment_parameter("nowhere", "echo_distance") == 0)
    Sound:set_occlusion_range(300, 1000)
    Sound:set_occlusion_slot_mask(1)
    Sound:reset_occlusion()
    Sound:set_falloff(2, 0.02)
    assert(#Sound:playing_in_sphere() == 0)
    assert(#Sound:playing_in_sphere(Vector3(0, 0, 0), 100, true) == 0)

    assert(s:play("gain_db", -6, {floor = "wood"}) == nil)
    assert(math.abs(s:get_control("gain_db") + 6) < 0.001)
    s:prime()
    s:set_position(Vector3(1, 2, 3))
    s:set_rotation(Rotation(0, 0, 0))
    s:set_velocity(Vector3(0, 0, 0))
    s:set_output(ear)
    s:set_output(nil)
    s:set_ambient(false)
    s:set_control("pitch_tones", 12)
    assert(s:get_control("pitch_abs") == 2)
    s:set_control_for_new("t", 0.5)
    assert(s:get_control("t") == 0.5)
    s:set_control_ramp("crossfade", 0, 1, 2)
    assert(s:is_playing() == false)
    s:pause()
    s:unpause()
    s:switch_sound(Sound:make("click"))
    assert(s:last_queued_wave() == "" and s:last_queued_cue() == "")
    assert(select("#", s:offset()) == 0)
    s:set_cue_change_callback(function() end)
    s:force_effect("none")
    s:set_extent(Vector3(1, 1, 1))
    s:loop(true)
    s:stop()
    Application:restart_sound()
    print("[sound world] all held")
end
frames = 0
function update()
    frames = frames + 1
    if frames == 3 then Application:quit() end
end
function render() end
)lua";

TEST_F(Executable, TheProgramReachesEveryMethodOfTheSoundWorldAndItsObjects) {
    fs::create_directories(game / "db/sounds");
    fs::create_directories(game / "db/wavebanks");
    fs::create_directories(game / "db/soundbanks");
    // The sample's configuration with two environments.
    write_game_file("db/sound_config.xml", R"(<sound_config>
    <devices><device name="custom" min_voices="16" max_voices="64"/></devices>
    <groups><group name="default"/></groups>
    <environments>
        <environment name="hall" echo_distance="250"/>
        <environment name="cave" echo_distance="900"/>
    </environments>
</sound_config>)");
    write_game_file("db/sounds/click.wav", openal_test::pcm_wav(1, 22050, openal_test::tone(1, 22050, 2205)));
    write_game_file("db/wavebanks/main.xml", R"(<wavebank><wave name="click" resident_win32="true"/></wavebank>)");
    write_game_file("db/soundbanks/ui.xml", R"(<soundbank default_wavebank="main">
    <sound name="click" category="menu"/>
    <sound name="hum" wave="click" loop="true"/>
</soundbank>)");
    std::string index = read_file(game / "db/index.xml");
    index.insert(index.find("</database>"),
                 R"(    <entry type="wave" name="click" extension="wav" path="sounds/click.wav"/>
    <entry type="wavebank" name="main" extension="xml" path="wavebanks/main.xml"/>
    <entry type="soundbank" name="ui" extension="xml" path="soundbanks/ui.xml"/>
)");
    write_game_file("db/index.xml", index);
    write_main(sound_world_game);

    const GameProcess run = start(game_arguments({"-fl_boot"}), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run);
    EXPECT_GE(console.index_of("INF", "[sound world] all held"), 0);
    EXPECT_GE(console.index_of("ERR", "Cannot make sound with empty cue."), 0);
}

} // namespace sound_world_game_test
