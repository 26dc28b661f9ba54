#pragma once
// A copy of the sample game with a rigged unit type of a test's own: the
// bones hips (the root and alignment bone), spine and head (both aliased
// "upper") in the model units/rig.korvel, the object description
// data/objects/rig.xml over the animation set "rig", and a 1 s "walk" that
// moves the hips 100 along y. Programs end with their tag line and exit
// status 0 when every assert held.
#include "executable_fixture.h"
#include "game_console.h"
#include "korvel_file_writer.h"

#include "../../engine/application/tests/animation/animation_project.h"
#include "../../engine/openal/tests/support/wav_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace shell_test {

class RigGame : public Executable {
protected:
    // The walk's bytes; beats and triggers are its events (fraction, name).
    static std::string walk_blb(float length = 1.0f, const std::vector<animation_test::Beat>& triggers = {},
                                const std::vector<animation_test::Beat>& beats = {}) {
        return animation_test::animation_blb(
            length,
            {{"hips", {{0.0f, {0, 0, 0}}, {length, {0, 100, 0}}}, {{0.0f, {0, 0, 0, 1}}}},
             {"spine", {{0.0f, {0, 0, 10}}}, {{0.0f, {0, 0, 0, 1}}}}},
            0, beats, triggers);
    }

    // data/anims/rig.xml with the animation set's "anim" elements, the
    // rig's model and object description, and anims/walk.blb.
    void write_rig(const std::string& anims = R"(<anim name="walk" file="anims/walk.blb"/>)") {
        namespace fs = std::filesystem;
        for (const char* folder : {"data/anims", "data/units", "data/objects", "anims", "units"})
            fs::create_directories(game / folder);
        write_game_file("data/anims/rig.xml", R"(<anim_def>
            <animatable_set name="rig_bones">
                <bone name="hips" root="true" alignment="true"/>
                <bone name="spine" alias="upper"/>
                <bone name="head" alias="upper"/>
            </animatable_set>
            <animation_set name="rig" animatable_set="rig_bones">)" +
                                                anims + R"(</animation_set>
        </anim_def>)");
        write_game_file("anims/walk.blb", walk_blb());
        write_game_file("units/rig.korvel",
                        kvl_test::write_korvel_file(kvl_test::korvel_file(
                            {"hips"}, {kvl_test::korvel_model("spine", 3, 1, "plain", -1, "hips"),
                                       kvl_test::korvel_model("head", 3, 1, "plain", -1, "spine")})));
        write_game_file("data/objects/rig.xml",
                        R"(<dynamic_object><korvel file="units/rig.korvel" orientation_object="hips"/>
            <object name="hips"/><object name="spine"/><object name="head"/><animation_set name="rig"/></dynamic_object>)");
    }

    // A unit type over the rig's object; inner is the element's children.
    void write_rig_unit(const std::string& name, const std::string& machine = "", const std::string& inner = "") {
        const std::string machine_attribute = machine.empty() ? "" : " state_machine=\"" + machine + "\"";
        write_game_file("data/units/" + name + ".xml",
                        "<unit slot=\"6\" object=\"rig.xml\"" + machine_attribute + ">" + inner + "</unit>");
    }

    // The sound bank "rig_sounds" with the looping cue "boom" (a short tone),
    // so that it plays without a listener in range.
    void write_rig_sounds() {
        namespace fs = std::filesystem;
        for (const char* folder : {"db/sounds", "db/wavebanks", "db/soundbanks"})
            fs::create_directories(game / folder);
        write_game_file("db/sounds/boom.wav", openal_test::pcm_wav(1, 22050, openal_test::tone(1, 22050, 2205)));
        write_game_file("db/wavebanks/rig_waves.xml", R"(<wavebank><wave name="boom" resident_win32="true"/></wavebank>)");
        write_game_file("db/soundbanks/rig_sounds.xml",
                        R"(<soundbank default_wavebank="rig_waves"><sound name="boom" loop="true"/></soundbank>)");
        std::string index = read_file(game / "db/index.xml");
        index.insert(index.find("</database>"),
                     R"(    <entry type="wave" name="boom" extension="wav" path="sounds/boom.wav"/>
    <entry type="wavebank" name="rig_waves" extension="xml" path="wavebanks/rig_waves.xml"/>
    <entry type="soundbank" name="rig_sounds" extension="xml" path="soundbanks/rig_sounds.xml"/>
)");
        write_game_file("db/index.xml", index);
    }

    // The context's "animations" element with these attributes.
    void name_animations(const std::string& attributes) {
        std::string context = read_file(game / "context.xml");
        context.insert(context.find("</context>"), "    <animations " + attributes + "/>\n");
        write_game_file("context.xml", context);
    }

    // Runs the program to its end with the console read; expects exit 0 and
    // the tag line, which the program prints once every assert held. With
    // "-fl_boot" the game ends once its boot's file log is done, a few
    // frames in.
    GameProcess run_rig_program(const std::string& program, const std::string& tag, GameConsole& console,
                                const std::vector<std::string>& extra = {}) {
        write_main(program);
        const GameProcess run = start(game_arguments(extra), "game");
        connect(console);
        console.read_to_end();
        EXPECT_EQ(wait_status(run), 0) << errors(run) << output(run);
        EXPECT_GE(console.index_of("INF", tag), 0) << output(run);
        return run;
    }
};

} // namespace shell_test
