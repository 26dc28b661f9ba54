// The sample's recording script (sample_recording.lua) in a running
// application on SDL's dummy video driver: keys pushed into SDL's queue while
// "-record" records are written as the tests' own writer writes the same
// holds, and a replay gives the script the keys it saw, frame for frame;
// F9 and F10 record and replay while playing.
#include "../application/application_fixture.h"
#include "../application/scoped_environment.h"

#include "application/application.h"
#include "application/application_info.h"

#include "korvelx/utility/log.h"

#include "platform/tests/input/input_test_support.h"

#include "input_file_writer.h"

#include <SDL.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace sample_recording_test {

using input_file_test::KeyHold;
using input_file_test::KeyRecording;
using input_test::push_focus;
using input_test::push_key;

std::string sample_script(const char* name) {
    std::ifstream in(std::string(KVL_SAMPLE_DIR) + "/data/lib/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SampleRecordingTest : public kvl_test::ApplicationFixture {
protected:
    // The program loads the sample's module as the sample's main does, with
    // these command-line arguments.
    void start_game(const std::vector<std::string>& arguments) {
        environment.set("SDL_VIDEODRIVER", "dummy");
        ApplicationInfo::instance()->set_arguments(arguments);
        write_game_context();
        write_project_database();
        write_program("sample_recording", sample_script("sample_recording.lua"));
        // The recording logs the walker's place when it ends; this game has none.
        write_program("sample_walker", "return {}");
        write_program("main", R"(
            function init() end
            function update() end
            function render() end
            require("sample_recording").start())");
        ASSERT_TRUE(start_application());
        application->exec_program("main", "main");
        push_focus(true);
    }
    void TearDown() override {
        ApplicationInfo::instance()->set_arguments({});
        kvl_test::ApplicationFixture::TearDown();
    }
    // One frame, and what the keyboard tells the script in it.
    std::string frame() {
        EXPECT_FALSE(application->run_frame());
        return run(R"(local k = Input:keyboard()
            return table.concat(k:down_list(), " ") .. "/" .. table.concat(k:pressed_list(), " ") .. "/" ..
                   table.concat(k:released_list(), " "))");
    }
    // The frames with these holds pushed as SDL key events.
    std::vector<std::string> play(const KeyRecording& recording, const std::map<int32_t, SDL_Scancode>& scancodes) {
        std::vector<std::string> seen;
        for (int frame_number = 1; frame_number <= recording.frames; ++frame_number) {
            for (const KeyHold& hold : recording.holds) {
                if (hold.from == frame_number) push_key(scancodes.at(hold.index), true);
                if (hold.to == frame_number) push_key(scancodes.at(hold.index), false);
            }
            seen.push_back(frame());
        }
        return seen;
    }

    kvl_test::ScopedEnvironment environment;
};

// The keyboard's indices of the keys the tests press, as DirectInput numbers them.
const std::map<int32_t, SDL_Scancode> test_keys = {
    {17, SDL_SCANCODE_W}, {32, SDL_SCANCODE_D}, {57, SDL_SCANCODE_SPACE}, {67, SDL_SCANCODE_F9},
    {68, SDL_SCANCODE_F10}};

TEST_F(SampleRecordingTest, KeysPushedWhileRecordingAreWrittenAsTheWriterWritesThemAndReplayed) {
    start_game({"korvelx", "-s", "-record", "keys.kin"});
    KeyRecording recording;
    recording.frames = 14;
    // A hold over many frames, a one-frame tap inside it, and one after it.
    recording.holds = {{"w", 17, 3, 9}, {"d", 32, 5, 6}, {"space", 57, 11, 13}};
    const std::vector<std::string> recorded = play(recording, test_keys);
    // As the sample's destroy ends it.
    run("require('sample_recording').stop()");
    EXPECT_EQ(read("keys.kin"), input_file_test::write_key_recording(recording));
    // w held with d tapped: the script saw both down, d pressed then released.
    EXPECT_EQ(recorded[4], "17 32/32/");
    EXPECT_EQ(recorded[5], "17//32");

    // Without the focus the keyboard's device is not read (as headless): the
    // replay reaches it all the same.
    push_focus(false);
    run("require('sample_recording').replay('keys.kin')");
    std::vector<std::string> replayed;
    for (int i = 0; i < recording.frames; ++i) replayed.push_back(frame());
    EXPECT_EQ(replayed, recorded);
}

TEST_F(SampleRecordingTest, F9RecordsUntilPressedAgainAndF10ReplaysTheKeys) {
    start_game({"korvelx", "-s"});
    KeyRecording keys;
    keys.frames = 12;
    keys.holds = {{"f9", 67, 2, 3}, {"w", 17, 4, 7}, {"d", 32, 6, 8}, {"f9", 67, 10, 11}};
    const std::vector<std::string> recorded = play(keys, test_keys);
    const std::string file = read("sample_recording.kin");
    ASSERT_NE(file, "<absent>");
    // Stopped: the end marker closes the file.
    EXPECT_EQ(file.substr(file.size() - 4), std::string("\x00\x00\x80\xBF", 4));

    KeyRecording replay_key;
    replay_key.frames = 2;
    replay_key.holds = {{"f10", 68, 1, 2}};
    // The replay starts in the frame F10 is pressed in; the next frame reads
    // the recording's first two frames (both stamped within it) and shows
    // the frame after the one F9 started the recording in, and so on up to
    // the frame F9 stopped it in.
    std::vector<std::string> replayed = play(replay_key, test_keys);
    replayed.erase(replayed.begin());
    for (int i = 0; i < 7; ++i) replayed.push_back(frame());
    const std::vector<std::string> wanted(recorded.begin() + 2, recorded.begin() + 10);
    EXPECT_EQ(replayed, wanted);
}

TEST_F(SampleRecordingTest, AReplayOfAMissingFileIsOneLineAndTheGamePlaysOnLive) {
    kvl::LogCapture log;
    start_game({"korvelx", "-s", "-replay", "absent.kin"});
    KeyRecording keys;
    keys.frames = 4;
    // F10 asks for the same missing file again.
    keys.holds = {{"f10", 68, 1, 2}, {"w", 17, 3, 4}};
    const std::vector<std::string> seen = play(keys, test_keys);
    EXPECT_EQ(seen[2], "17/17/");
    int missing = 0;
    for (const kvl::LogCapture::Line& line : log.lines())
        if (line.channel == "ERR" &&
            line.text.find("[InputRecorder] Could not open file absent.kin; playing on without a replay.") !=
                std::string::npos)
            ++missing;
    EXPECT_EQ(missing, 2);
}

} // namespace sample_recording_test
