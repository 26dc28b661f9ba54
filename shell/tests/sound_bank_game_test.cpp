// A game with sound banks that hold mistakes: the start-up reads them and
// says exactly what it could not use, and nothing more.
#include "bank_game.h"
#include "game_console.h"

#include "../../engine/openal/tests/support/wav_writer.h"

#include <string>
#include <vector>

namespace {

using shell_test::BankGame;
using shell_test::GameConsole;

TEST_F(BankGame, AGameWithSoundBanksLogsEachMistakeOfItsBanks) {
    GameConsole console;
    run_bank_game({{"db/sounds/click.wav", openal_test::pcm_wav(1, 22050, openal_test::tone(1, 22050, 2205))},
                   {"db/wavebanks/main.xml", R"(<wavebank><wave name="click" resident_win32="true"/></wavebank>)"},
                   {"db/soundbanks/ui.xml", R"(<soundbank default_wavebank="main">
    <sound name="click"/>
    <sound name="double"><sound name="click"/><sound name="later"/></sound>
    <sound name="later"><wave name="clack"/></sound>
    <music name="stray"/>
    <sound name="elsewhere"><wave name="click" bank="voices"/></sound>
    <sound name="nothing" wave=""/>
</soundbank>)"}},
                  R"(    <entry type="wave" name="click" extension="wav" path="sounds/click.wav"/>
    <entry type="wavebank" name="main" extension="xml" path="wavebanks/main.xml"/>
    <entry type="soundbank" name="ui" extension="xml" path="soundbanks/ui.xml"/>
)",
                  "[banks]", console);

    std::vector<std::string> said;
    for (const auto& line : console.lines()) {
        std::string channel = line.channel;
        if (!channel.empty() && channel.front() == '^') channel.erase(0, 1);
        const bool sound_line = line.text.rfind("[OpenAL]", 0) == 0 || line.text.rfind("[Sound]", 0) == 0;
        if (channel == "ERR" || channel == "WRN") {
            // The game's other warnings (a first run writes its render settings) are not the banks'.
            if (sound_line) said.push_back(channel + " " + line.text);
            else if (channel == "ERR") ADD_FAILURE() << line.text;
        }
    }
    const std::vector<std::string> expected = {
        "ERR [OpenAL] Error loading soundbank ui, sound double - sound not found: later",
        "ERR [OpenAL] Error loading soundbank ui, sound later - wave not found: clack",
        "WRN [OpenAL] Unknown soundbank node music",
        "ERR [Sound] Cannot make wave, no wavebank named voices loaded",
        "ERR [OpenAL] Error loading soundbank ui, sound elsewhere - wave not found: click",
        "ERR [OpenAL] No variations for sound nothing",
    };
    EXPECT_EQ(said, expected);
}

} // namespace
