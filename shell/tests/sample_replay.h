#pragma once
// The recording that ships with the sample's tests: the keys a player holds,
// frame by frame, written into the recorder's own format by the tests' writer
// (tests/data/sample_replay.kin, compared with a fresh write by a test). To
// record another play-through, describe its keys here and commit the file the
// comparison leaves in the build folder. The replay tests run the sample with
// "-replay" on it and log what the keyboard tells the script each frame.
#include "engine/application/tests/input/input_file_writer.h"

#include <algorithm>
#include <string>
#include <vector>

namespace sample_replay {

// Relative to the shell's folder; the game reads its copy from its own folder.
inline const char* const committed_path = "tests/data/sample_replay.kin";
inline const char* const game_file = "sample_replay.kin";

// The walker's play-through: before the world's save and reload (the world's
// own camera looks along +y, its right is +x) right with the arrow to stand
// in front of the gap between the pair of crates on the ground, then up to
// face them; from frame 340 on, with the camera settled behind it, up into
// the pair, both of which it pushes 40 cm; the stack stays untouched. The
// keys let go, the recording runs on a few frames more.
inline input_file_test::KeyRecording description() {
    input_file_test::KeyRecording recording;
    recording.frames = 500;
    recording.holds = {
        {"right", 205, 1, 283},
        {"up", 200, 283, 300},
        {"up", 200, 340, 394},
    };
    return recording;
}

// The keys held in update `frame`, in the keyboard's order, as the script's
// down list gives them.
inline std::string keys_down(const input_file_test::KeyRecording& recording, int frame) {
    std::vector<int> down;
    for (const input_file_test::KeyHold& hold : recording.holds)
        if (frame >= hold.from && frame < hold.to) down.push_back(hold.index);
    std::sort(down.begin(), down.end());
    std::string text;
    for (int index : down) text += (text.empty() ? "" : " ") + std::to_string(index);
    return text;
}

// Appended to the sample's program run by sample_world_run.h: a line each
// update whose down keys differ from the previous update's.
inline const char* const key_lines = R"lua(
local keyed_update, last_keys = update, ""
function update(time, delta)
    keyed_update(time, delta)
    local keys = table.concat(Input:keyboard():down_list(), " ")
    if keys ~= last_keys then
        last_keys = keys
        print("[keys] frame " .. test_frame .. " down [" .. keys .. "]")
    end
end
)lua";

// The lines key_lines prints while the recording plays.
inline std::vector<std::string> expected_key_lines(const input_file_test::KeyRecording& recording) {
    std::vector<std::string> lines;
    std::string last;
    for (int frame = 1; frame <= recording.frames + 1; ++frame) {
        const std::string keys = keys_down(recording, frame);
        if (keys == last) continue;
        last = keys;
        lines.push_back("[keys] frame " + std::to_string(frame) + " down [" + keys + "]");
    }
    return lines;
}

} // namespace sample_replay
