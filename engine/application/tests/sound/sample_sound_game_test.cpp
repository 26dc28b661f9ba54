// The sample game heard: its own main program run in-process at a forced
// 1/60 s step on OpenAL Soft's loopback device, one game frame's worth of
// the mix (800 stereo frames at 48 kHz) rendered after every frame. The
// crates' hits are found in the mix by an energy detector of the test's
// own and set against the game's log of hits; footsteps and the looping hum
// are driven by a few lines the test appends to the program. The walker
// walks by a recording of a held key replayed through the sample's own
// recorder, and its steps are heard at the walk's beat.
#include "../application/sample_game.h"
#include "../application/scoped_environment.h"
#include "../input/input_file_writer.h"
#include "../scene/sample_test_program.h"
#include "../scene/sample_walker_data.h"

#include "openal/device/al_backend.h"
#include "openal/device/device.h"

#include "korvelx/utility/layered/filestreamer.h"
#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace sample_sound_game_test {

constexpr size_t frame_samples = 48000 / 60;

// After the sample's 300 frames: a footstep of the leftmost crate heard
// from a camera where the sample's own first stood (placed in frame 315, as
// the sample's camera follows the ball from frame 302), the viewport's camera replaced by
// one on the far side of the ground looking back (frame 340) and the same
// step again (frame 345); then cameras 3 m, 9 m and 30 m from the hum
// (frames 370, 430 and 490), and the end at frame 550. `camera_at` makes a
// new camera of the sample's viewport, as a following camera would.
const char* const test_locals = R"lua(
-- Every crate reports the engine's contacts of its body (the crate template
-- gets a contact callback), as "[test] contact FRAME NAME SPEED".
local function watch_contacts()
    for _, unit in ipairs(sample_world.units) do
        if unit:type() == "crate" then
            unit:set_extension({on_contact = function(self_unit, body, other, other_body, point, normal, relative)
                print(string.format("[test] contact %d %s %.1f", test_frame, sample_world.name_of(self_unit),
                    relative:length()))
            end})
        end
    end
end
local function camera_at(eye, looked_at)
    sample_world.camera = require("sample_scene").make_view(World, sample_world.viewport, eye, looked_at, 50)
end
local function leftmost_crate()
    local found, least = nil, math.huge
    for _, unit in ipairs(sample_world.units) do
        local x = sample_world.unit_position(unit).x
        if unit:type() == "crate" and x < least then found, least = unit, x end
    end
    print(string.format("[test] step at %.1f", least))
    return found
end
)lua";
const char* const test_frames = R"lua(
    if test_frame == 1 then
        watch_contacts()
    elseif test_frame == 315 then
        camera_at(Vector3(0, -1600, 1200), Vector3(0, 0, 0))
    elseif test_frame == 320 then
        sample_sound.play_footstep(leftmost_crate())
    elseif test_frame == 340 then
        camera_at(Vector3(0, 1600, 1200), Vector3(0, 0, 0))
    elseif test_frame == 345 then
        sample_sound.play_footstep(leftmost_crate())
    elseif test_frame == 370 or test_frame == 430 or test_frame == 490 then
        local away = ({[370] = 300, [430] = 900, [490] = 3000})[test_frame]
        local hum = sample_sound.ambient_place
        camera_at(hum + Vector3(0, -away, 0), hum)
    elseif test_frame == 550 then
        Application:quit()
    end
)lua";

struct Hit {
    int frame = 0;
    std::string name;
    double x = 0.0, y = 0.0, z = 0.0;
};

struct Contact {
    int frame = 0;
    std::string crate;
    double speed = 0.0;
};

// The "[test] contact FRAME NAME SPEED" lines: the engine's contact reports
// of the crates' bodies.
std::vector<Contact> logged_contacts(const kvl::LogCapture& log) {
    std::vector<Contact> contacts;
    for (const kvl::LogCapture::Line& line : log.lines()) {
        const size_t at = line.text.find("[test] contact ");
        if (at == std::string::npos)
            continue;
        std::istringstream in(line.text.substr(at + 15));
        Contact contact;
        in >> contact.frame >> contact.crate >> contact.speed;
        if (!in.fail())
            contacts.push_back(contact);
    }
    return contacts;
}

// The sample's crates, with the engine's contact callback on their template.
kvl_test::SampleFiles crates_reporting_contacts() {
    std::stringstream settings;
    settings << std::ifstream(std::filesystem::path(KVL_SAMPLE_DIR) / "data/settings/physics_settings.xml").rdbuf();
    std::string text = settings.str();
    const std::string crate = "<template name=\"crate\"";
    const size_t at = text.find(crate);
    if (at != std::string::npos)
        text.insert(at + crate.size(), " collision_script_tag=\"on_contact\" collision_script_filter=\"0\"");
    return {{"data/settings/physics_settings.xml", text}};
}

// "[sound] frame N impact NAME x y z" lines of the game's log.
std::vector<Hit> logged_hits(const kvl::LogCapture& log) {
    std::vector<Hit> hits;
    for (const kvl::LogCapture::Line& line : log.lines()) {
        const size_t at = line.text.find("[sound] frame ");
        if (at == std::string::npos)
            continue;
        std::istringstream in(line.text.substr(at + 14));
        Hit hit;
        std::string word;
        in >> hit.frame >> word >> hit.name >> hit.x >> hit.y >> hit.z;
        if (!in.fail() && word == "impact")
            hits.push_back(hit);
    }
    return hits;
}

// The energy of each frame's block, per channel.
struct Block {
    double left = 0.0, right = 0.0;
    double rms() const { return std::sqrt((left + right) / double(2 * frame_samples)); }
};

// A block starts a sound when it is heard and at least twice as loud as
// the block before it (the quiet between sounds is exact silence).
std::vector<int> onsets(const std::vector<Block>& blocks) {
    std::vector<int> found;
    for (size_t i = 1; i < blocks.size(); ++i)
        if (blocks[i].rms() > 1e-3 && blocks[i].rms() > 2.0 * blocks[i - 1].rms())
            found.push_back(int(i) + 1); // blocks follow frames 1, 2, ...
    return found;
}

bool near_any(int frame, const std::vector<int>& frames, int within) {
    return std::any_of(frames.begin(), frames.end(), [&](int f) { return std::abs(f - frame) <= within; });
}

class SampleSoundGame : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"})
            env.set(name, static_cast<const char*>(nullptr));
        env.set("MESA_SHADER_CACHE_DISABLE", "true");
        openal::set_al_backend(openal::make_loopback_backend());
    }
    // The sample's main program with the test's lines, and the test's files
    // in the game's folder.
    void start(const char* locals, const char* frames, const kvl_test::SampleFiles& files = {}) {
        std::stringstream main;
        main << std::ifstream(std::filesystem::path(KVL_SAMPLE_DIR) / "data/lib/main.lua").rdbuf();
        game = std::make_unique<kvl_test::SampleGame>(false, kvl_test::sample_test_program(main.str(), locals, frames),
                                                      files);
    }
    void TearDown() override {
        game.reset();
        openal::set_al_backend(nullptr);
    }

    // Runs the game to its end, rendering one block of the mix after each
    // frame. The file streamer serves what the frame asked for before the
    // next one, as an idle machine's loading thread would: the streams'
    // reads do not race the frames.
    void run_game() {
        ALCdevice* device = game->application->sound_device()->al_device();
        const auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(device, "alcRenderSamplesSOFT"));
        ASSERT_NE(render, nullptr);
        std::vector<float> mix(2 * frame_samples);
        for (int frame = 0; frame < 1000; ++frame) {
            // The executable's loop: the frame count moves the viewports on.
            game->application->advance_frame_count();
            if (game->application->run_frame()) break;
            kvl::FileRequestManager::instance()->flush();
            render(device, mix.data(), ALCsizei(frame_samples));
            Block block;
            for (size_t i = 0; i < frame_samples; ++i) {
                block.left += double(mix[2 * i]) * mix[2 * i];
                block.right += double(mix[2 * i + 1]) * mix[2 * i + 1];
            }
            blocks.push_back(block);
        }
    }
    // The loudness of the blocks after frames first..last.
    double rms(int first, int last) const {
        double sum = 0.0;
        for (int f = first; f <= last; ++f)
            sum += blocks[size_t(f - 1)].left + blocks[size_t(f - 1)].right;
        return std::sqrt(sum / double(2 * frame_samples * size_t(last - first + 1)));
    }
    // Right over left energy in the blocks after frames first..last.
    double right_over_left(int first, int last) const {
        double left = 0.0, right = 0.0;
        for (int f = first; f <= last; ++f) {
            left += blocks[size_t(f - 1)].left;
            right += blocks[size_t(f - 1)].right;
        }
        return right / left;
    }

    kvl_test::ScopedEnvironment env;
    std::unique_ptr<kvl_test::SampleGame> game;
    std::vector<Block> blocks;
};

TEST_F(SampleSoundGame, CratesAreHeardWhenTheyHitStepsFromWhereTheListenerIsAndTheHumFadesWithDistance) {
    start(test_locals, test_frames, crates_reporting_contacts());
    kvl::LogCapture log;
    ASSERT_NO_FATAL_FAILURE(run_game());
    ASSERT_GE(blocks.size(), 550u);
    for (const kvl::LogCapture::Line& line : log.lines())
        EXPECT_NE(line.channel, "ERR") << line.text;

    // The sample's 300 frames: every logged hit is heard within two frames,
    // nothing else is, and all is silent before the first hit.
    const std::vector<Hit> hits = logged_hits(log);
    ASSERT_FALSE(hits.empty()) << "no crate hit anything";
    std::vector<int> hit_frames;
    for (const Hit& hit : hits)
        hit_frames.push_back(hit.frame);
    const std::vector<Block> first_blocks(blocks.begin(), blocks.begin() + 300);
    const std::vector<int> heard = onsets(first_blocks);
    for (int frame : hit_frames)
        EXPECT_TRUE(near_any(frame, heard, 2)) << "the hit of frame " << frame << " was not heard";
    for (int frame : heard)
        EXPECT_TRUE(near_any(frame, hit_frames, 2)) << "a sound at frame " << frame << " that no hit made";
    EXPECT_LT(rms(1, hit_frames.front() - 1), 1e-5) << "sound before the first hit";

    // The physics' own word, from the engine's contact reports of the
    // crates' bodies: every sound heard comes within two frames of a
    // contact, every logged hit within two frames of a contact of its own
    // crate, and every crate dropped onto the stack (its first contact
    // later than the first frames, where the crates placed on the ground
    // touch it) is heard landing.
    const std::vector<Contact> contacts = logged_contacts(log);
    ASSERT_FALSE(contacts.empty()) << "the engine reported no contact of a crate";
    std::vector<int> contact_frames;
    for (const Contact& contact : contacts)
        contact_frames.push_back(contact.frame);
    for (int frame : heard)
        EXPECT_TRUE(near_any(frame, contact_frames, 2)) << "a sound at frame " << frame << " without a contact";
    const auto contact_of = [&](const std::string& crate, int frame) {
        return std::any_of(contacts.begin(), contacts.end(), [&](const Contact& contact) {
            return contact.crate == crate && std::abs(contact.frame - frame) <= 2;
        });
    };
    for (const Hit& hit : hits)
        EXPECT_TRUE(contact_of(hit.name, hit.frame)) << hit.name << "'s hit at frame " << hit.frame
                                                     << " without a contact of its own";
    std::map<std::string, int> first_contact;
    for (const Contact& contact : contacts)
        first_contact.emplace(contact.crate, contact.frame);
    int dropped = 0;
    for (const auto& landing : first_contact) {
        const std::string& crate = landing.first;
        const int frame = landing.second;
        if (frame <= 10 || frame > 300)
            continue;
        ++dropped;
        EXPECT_TRUE(std::any_of(hits.begin(), hits.end(), [&](const Hit& hit) {
            return hit.name == crate && std::abs(hit.frame - frame) <= 2;
        })) << crate << " landed in frame " << frame << " unheard";
    }
    EXPECT_GE(dropped, 3) << "no crate was dropped onto the stack";

    // The leftmost crate's step: from the sample's camera (looking along +y)
    // it is on the left. The second camera is the first mirrored across the
    // crates' plane y = 0, so the same step is as much louder on the right.
    const std::vector<int> later = onsets(blocks);
    EXPECT_TRUE(near_any(320, later, 1)) << "the first step was not heard";
    EXPECT_TRUE(near_any(345, later, 1)) << "the second step was not heard";
    const double from_front = right_over_left(320, 326), from_back = right_over_left(345, 351);
    EXPECT_LT(from_front, 0.9);
    EXPECT_NEAR(from_front * from_back, 1.0, 0.05) << from_front << " then " << from_back;

    // The hum, heard from 3 m and, far fainter, from 9 m, and not at all from 30 m.
    const double near = rms(400, 429), middle = rms(460, 489), far = rms(520, 549);
    EXPECT_GT(near, 0.01);
    EXPECT_GT(middle, 1e-4);
    EXPECT_LT(middle, 0.5 * near);
    EXPECT_LT(far, 1e-5);
}

// After the sample's 300 frames the camera looks at the walker from 6 m
// (frame 315); from frame 330 the recording walk.kin plays through the
// sample's recorder, holding "d" for 150 frames: the walker walks to the
// camera's right, then stands until the end at frame 600. The walk's
// phase in its second frame, and the frame it stands again, are printed.
const char* const walk_locals = R"lua(
local walked, stood = 0, false
)lua";
const char* const walk_frames = R"lua(
    if test_frame == 315 then
        local p = sample_walker.position()
        sample_world.camera = require("sample_scene").make_view(World, sample_world.viewport,
            p + Vector3(0, -600, 300), p, 50)
    elseif test_frame == 330 then
        require("sample_recording").replay("walk.kin")
    elseif test_frame == 600 then
        Application:quit()
    end
    if sample_walker.speed > 0 then
        walked = walked + 1
        if walked == 2 then
            print(string.format("[test] walking %d %.6f", test_frame,
                sample_walker.machine:segment_relative_time("base")))
        end
    elseif walked > 0 and not stood then
        stood = true
        print(string.format("[test] stood %d", test_frame))
    end
)lua";

TEST_F(SampleSoundGame, TheWalkersStepsAreHeardAtTheWalksBeatAndNotWhileItStands) {
    input_file_test::KeyRecording walk;
    walk.frames = 200;
    walk.holds = {{"d", 32, 1, 151}};
    // In the folder before the game starts, as a recording the game made.
    start(walk_locals, walk_frames, {{"walk.kin", input_file_test::write_key_recording(walk)}});
    kvl::LogCapture log;
    ASSERT_NO_FATAL_FAILURE(run_game());
    ASSERT_GE(blocks.size(), 600u);
    for (const kvl::LogCapture::Line& line : log.lines())
        EXPECT_NE(line.channel, "ERR") << line.text;

    const std::vector<kvl::LogCapture::Line> lines = log.lines();
    const std::vector<double> walking = kvl_test::test_line(lines, "walking");
    const std::vector<double> stood = kvl_test::test_line(lines, "stood");
    ASSERT_EQ(walking.size(), 2u) << "the walker did not walk";
    ASSERT_EQ(stood.size(), 1u) << "the walker did not stop";
    const int walked_from = int(walking[0]) - 1, stood_at = int(stood[0]);
    EXPECT_NEAR(stood_at - walked_from, 150, 2);

    // The beat: the walk's footstep events, its phase going round once a
    // cycle from the phase of its second frame.
    const double frames_per_cycle = 60.0 * kvl_test::sample_walker_walk_length;
    std::vector<int> beat;
    for (int cycle = 0; cycle < 4; ++cycle)
        for (float event : kvl_test::sample_walker_steps) {
            double ahead = cycle + event - walking[1];
            if (ahead < 0.0)
                ahead += 1.0;
            const int frame = int(walking[0]) + int(std::ceil(ahead * frames_per_cycle));
            if (frame < stood_at)
                beat.push_back(frame);
        }
    std::sort(beat.begin(), beat.end());
    beat.erase(std::unique(beat.begin(), beat.end()), beat.end());
    ASSERT_GE(beat.size(), 4u);

    // From the camera's change on: a step at each beat while it walks, and
    // nothing else (but a crate's logged hit), nothing while it stands
    // before and after.
    std::vector<int> hit_frames;
    for (const Hit& hit : logged_hits(log))
        hit_frames.push_back(hit.frame);
    const std::vector<int> heard = onsets(std::vector<Block>(blocks.begin() + 315, blocks.end()));
    std::vector<int> steps;
    for (int frame : heard)
        if (!near_any(frame + 315, hit_frames, 2))
            steps.push_back(frame + 315);
    for (int frame : beat)
        EXPECT_TRUE(near_any(frame, steps, 2)) << "no step heard at the beat of frame " << frame;
    for (int frame : steps) {
        EXPECT_TRUE(near_any(frame, beat, 2)) << "a sound at frame " << frame << " off the beat";
        EXPECT_GT(frame, walked_from) << "a step before it walked";
        EXPECT_LE(frame, stood_at + 2) << "a step while it stands";
    }
    // Standing, away from any hit's sound: silence.
    double standing = 0.0;
    for (int frame = stood_at + 10; frame <= 600; ++frame)
        if (std::none_of(hit_frames.begin(), hit_frames.end(),
                         [&](int hit) { return hit <= frame && frame - hit < 60; }))
            standing = std::max(standing, rms(frame, frame));
    EXPECT_LT(standing, 1e-5) << "sound while it stands";
}

} // namespace sample_sound_game_test
