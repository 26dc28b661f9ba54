// A game with wave banks: the compile writes the Ogg information table of
// its Ogg waves, and the start-up reads the table and the banks quietly.
#include "bank_game.h"
#include "game_console.h"

#include "../../engine/openal/tests/support/ogg_writer.h"
#include "../../engine/openal/tests/support/wav_writer.h"

#include <string>

namespace {

using shell_test::BankGame;
using shell_test::GameConsole;

TEST_F(BankGame, AGameWithWaveBanksCompilesTheOggTableAndStartsWithoutErrors) {
    GameConsole console;
    run_bank_game({{"db/sounds/song.ogg", openal_test::encode_ogg_tone(2, 48000, 24000)},
                   {"db/sounds/sfx/click.wav", openal_test::pcm_wav(1, 48000, openal_test::tone(1, 48000, 4800))},
                   {"db/sounds/voice.wav", openal_test::pcm_wav(1, 22050, openal_test::tone(1, 22050, 22050))},
                   {"db/wavebanks/main.xml", R"(<wavebank>
    <wave name="song" stream="true"/>
    <group><wave file="sounds\sfx\click.wav" resident_win32="true"/></group>
    <wave name="voice" stream="true"/>
</wavebank>)"}},
                  R"(    <entry type="wave" name="song" extension="ogg" path="sounds/song.ogg"/>
    <entry type="wave" name="click" extension="wav" path="sounds/sfx/click.wav"/>
    <entry type="wave" name="voice" extension="wav" path="sounds/voice.wav"/>
    <entry type="wavebank" name="main" extension="xml" path="wavebanks/main.xml"/>
)",
                  "[waves]", console);
    for (const auto& line : console.lines()) EXPECT_NE(line.channel, "ERR") << line.text;

    // The table lists the test's Ogg wave beside the sample's own four: count
    // 5, its name among the texts.
    const std::string table = read_file(game / "compiled/win32/db/ogg_info.blb");
    ASSERT_GE(table.size(), 32u);
    EXPECT_EQ(table.substr(0, 4), std::string("\x8F\x32\xE6\x3E", 4));
    EXPECT_EQ(table.substr(16, 4), std::string("\x05\x00\x00\x00", 4));
    EXPECT_NE(table.find(std::string("song\0", 5)), std::string::npos);
}

} // namespace
