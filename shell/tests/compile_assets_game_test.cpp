// The executable's start-up compile of animations and collision meshes: a
// project with animation sources, settings files and a database object whose
// model has collision parts; the game then starts on what was compiled and
// reads the animation blob through its animation set.
#include "executable_fixture.h"
#include "game_console.h"

#include "../../engine/application/tests/datacompiler/animation_sources.h"
#include "../../engine/application/tests/physics/body_models.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

const char* const compiled_assets_program = R"lua(
function init()
    local hero = AnimationManager:animation_set("hero")
    assert(hero ~= nil, "hero")
    assert(math.abs(hero:animation_total_duration("walk") - 1) < 0.001, "walk duration")
    local walked = hero:animation_total_displacement("walk", "hips")
    assert(math.abs(walked.x - 100) < 1 and math.abs(walked.y) < 1, "walk displacement")
    print("[assets] compiled walk read")
    Application:quit()
end
function update() end
function render() end
)lua";

// The house: the reference part "root" and two collision slabs.
std::string house_model() {
    const kvl::Vector3 lo{-50, -50, 0}, hi{50, 50, 20};
    body_test::BodyMesh root = body_test::box_mesh("root", {-10, -10, -10}, {10, 10, 10});
    root.position = {100, 0, 0};
    body_test::BodyMesh a = body_test::box_mesh("col_a", lo, hi);
    a.position = {300, 0, 0};
    body_test::BodyMesh b = body_test::box_mesh("col_b", lo, hi);
    b.position = {100, 0, 500};
    return body_test::body_models_bytes({root, a, b});
}

TEST_F(Executable, StartUpCompilesAnimationsAndCooksCollisionMeshes) {
    namespace fs = std::filesystem;
    for (const char* folder : {"data/anims/c", "data/anim_defs", "db/objects", "db/models"})
        fs::create_directories(game / folder);
    const std::string walk = datacompiler_test::animation_source({"hips", "spine"});
    write_game_file("data/anims/walk.korvel", walk);
    write_game_file("data/anims/run.korvel", walk);
    write_game_file("data/anims/run.xml", R"(<settings position_tolerance="0.5"/>)");
    write_game_file("data/anims/animation_compression.xml",
                    R"(<settings><bone name="spine" pack_positions="false"/></settings>)");
    write_game_file("data/anims/c/cutscene_intro.korvel", walk);
    // Every file of the definitions folder is a definition file.
    write_game_file("data/anim_defs/hero.xml", R"(<anim_def>
        <animatable_set name="hero_bones"><bone name="hips" root="true" alignment="true"/><bone name="spine"/></animatable_set>
        <animation_set name="hero" animatable_set="hero_bones">
            <anim name="walk" file="data\anims\walk.korvel"/>
        </animation_set>
    </anim_def>)");
    std::string context = read_file(game / "context.xml");
    context.insert(context.find("</context>"), "    <animations def=\"data/anim_defs\"/>\n");
    write_game_file("context.xml", context);

    std::string index = read_file(game / "db/index.xml");
    index.insert(index.find("</database>"),
                 "    <entry type=\"object\" name=\"house\" extension=\"xml\" path=\"objects/house.xml\"/>\n"
                 "    <entry type=\"model\" name=\"house\" extension=\"korvel\" path=\"models/house.korvel\"/>\n");
    write_game_file("db/index.xml", index);
    write_game_file("db/objects/house.xml", R"(<object>
        <korvel file="house"/>
        <body name="hull">
            <object name="root" collision_type="box"/>
            <object name="col_*" collision_type="mesh_mopp"/>
        </body>
    </object>)");
    write_game_file("db/models/house.korvel", house_model());
    write_main(compiled_assets_program);

    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run) << output(run);
    EXPECT_GE(console.index_of("INF", "[assets] compiled walk read"), 0) << console.transcript();

    for (const char* line : {"Compiling data\\anims\\walk.korvel", "Compiling data\\anims\\run.korvel",
                             "Compiling data\\anims\\c\\cutscene_intro.korvel (no compression)",
                             "Cooking object house", "    Cooking model col_a", "    Cooking model col_b"})
        EXPECT_EQ(console.count("INF", line), 1) << line << "\n" << console.transcript();
    for (const char* blob : {"data/anims/walk.blb", "data/anims/run.blb", "data/anims/c/cutscene_intro.blb"})
        EXPECT_TRUE(fs::exists(game / "compiled/win32" / blob)) << blob;
    const std::string cooked = read_file(game / "compiled/win32/db/objects/house.cok");
    EXPECT_EQ(cooked.substr(0, 6), std::string("col_a\0", 6));
    EXPECT_NE(cooked.find(std::string("col_b\0", 6)), std::string::npos);
    // The sample's own fixed crate, then the house, in their names' order.
    EXPECT_EQ(read_file(game / "compiled/win32/physx_cooking_info.blb"),
              std::string("\x02\0\0\0fixed_crate\0fixed_crate\0house\0house\0", 40));
    const std::string versions = read_file(game / "compiled/win32/compile_version.xml");
    EXPECT_NE(versions.find("animation=\"5\""), std::string::npos) << versions;
    EXPECT_NE(versions.find("physx_cooking=\"2\""), std::string::npos) << versions;

    // Nothing about animations or cooked meshes went wrong, in the compile or the game.
    for (const auto& line : console.lines()) {
        if (line.channel.find("ERR") == std::string::npos)
            continue;
        for (const char* about : {"anim", "nim", "ook", "house", ".blb", ".cok", "col_"})
            EXPECT_EQ(line.text.find(about), std::string::npos) << line.text;
    }
}

} // namespace
