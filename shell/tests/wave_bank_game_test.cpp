// A game with wave banks: the compile writes the Ogg information table of
// its Ogg waves, and the start-up reads the table and the banks quietly.
#include "executable_fixture.h"
#include "game_console.h"

#include "../../engine/openal/tests/support/ogg_writer.h"
#include "../../engine/openal/tests/support/wav_writer.h"

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

TEST_F(Executable, AGameWithWaveBanksCompilesTheOggTableAndStartsWithoutErrors) {
    fs::create_directories(game / "db/sounds/sfx");
    fs::create_directories(game / "db/wavebanks");
    write_game_file("db/sounds/song.ogg", openal_test::encode_ogg_tone(2, 48000, 24000));
    write_game_file("db/sounds/sfx/click.wav", openal_test::pcm_wav(1, 48000, openal_test::tone(1, 48000, 4800)));
    write_game_file("db/sounds/voice.wav", openal_test::pcm_wav(1, 22050, openal_test::tone(1, 22050, 22050)));
    write_game_file("db/wavebanks/main.xml", R"(<wavebank>
    <wave name="song" stream="true"/>
    <group><wave file="sounds\sfx\click.wav" resident_win32="true"/></group>
    <wave name="voice" stream="true"/>
</wavebank>)");
    std::string index = read_file(game / "db/index.xml");
    index.insert(index.find("</database>"),
                 R"(    <entry type="wave" name="song" extension="ogg" path="sounds/song.ogg"/>
    <entry type="wave" name="click" extension="wav" path="sounds/sfx/click.wav"/>
    <entry type="wave" name="voice" extension="wav" path="sounds/voice.wav"/>
    <entry type="wavebank" name="main" extension="xml" path="wavebanks/main.xml"/>
)");
    write_game_file("db/index.xml", index);
    write_main(R"lua(
function init() print("[waves] started") end
function update() end
function render() end
)lua");

    const GameProcess run = start(game_arguments({"-fl_boot"}), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run);
    EXPECT_GE(console.index_of("INF", "[waves] started"), 0);
    for (const auto& line : console.lines()) EXPECT_NE(line.channel, "ERR") << line.text;

    // The table lists the one Ogg wave: count 1, its name among the texts.
    const std::string table = read_file(game / "compiled/win32/db/ogg_info.blb");
    ASSERT_GE(table.size(), 32u);
    EXPECT_EQ(table.substr(0, 4), std::string("\x8F\x32\xE6\x3E", 4));
    EXPECT_EQ(table.substr(16, 4), std::string("\x01\x00\x00\x00", 4));
    EXPECT_NE(table.find(std::string("song\0", 5)), std::string::npos);
}

} // namespace
