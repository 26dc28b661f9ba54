// The input recorder in a running application on SDL's dummy video driver
// under a forced time step: the files it writes, byte for byte, and what a
// playback hands the controllers, frame by frame.
#include "../application/application_fixture.h"
#include "../application/scoped_environment.h"

#include "application/application.h"
#include "input/input.h"
#include "input/win32_keyboard.h"
#include "world/unit.h"

#include "korvelx/script/binding/reference_cast.h"

#include "korvelx/utility/files/whole_file.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/timers/timer_manager.h"

#include "platform/tests/input/input_test_support.h"

#include "input_file_writer.h"

#include <SDL.h>

#include <cmath>
#include <cstring>

namespace {

using input_test::push_focus;
using input_test::push_key;

using input_file_test::FileBytes;

class RecorderFramesTest : public kvl_test::ApplicationFixture {
protected:
    void SetUp() override {
        kvl_test::ApplicationFixture::SetUp();
        environment.set("SDL_VIDEODRIVER", "dummy");
        write_game_context();
        write_project_database();
        write_start("data/units/tank.xml", R"(<unit slot="12"><extension name="brain" class="TankBrain"/></unit>)");
        write_program("main", R"(
            TankBrain = {}
            function TankBrain.init(self, unit) end
            aimed = {}
            -- Supplies the vector while recording, takes it back in a playback.
            function TankBrain.aim(self, v)
                if v then aimed[#aimed + 1] = v.x .. "," .. v.y .. "," .. v.z return end
                return Vector3(1, 2, 3)
            end
            function init() tank = World:spawn_unit('tank', Vector3(5, 6, 7), Rotation()) end
            function update() end
            function paused_update() end
            function paused_end_update() end
            function render() end)");
        ASSERT_TRUE(start_application());
        application->exec_program("main", "main");
        push_focus(true);
        step(1.0f / 32.0f);
    }
    void frame() { EXPECT_FALSE(application->run_frame()); }
    // A forced step, applied from the next frame on.
    void step(float seconds) {
        run("Application:set_forced_timestep(" + std::to_string(seconds) + ")");
        frame();
    }
    kvl::Vector3 tank_position() {
        lua_State* L = application->interpreter()->state();
        lua_getglobal(L, "tank");
        Unit* unit = kvl::script::reference_cast<Unit>(L, -1);
        lua_pop(L, 1);
        return unit ? unit->transform().translation() : kvl::Vector3(-1.0f, -1.0f, -1.0f);
    }
    float game_delta() { return kvl::TimerManager::instance()->game().delta(); }
    std::string lua(const std::string& chunk) { return run(chunk); }
    // The keyboard's lists and flags of "space" this frame.
    std::string space_state() {
        return lua(R"(local k = Input:keyboard()
            return tostring(k:down('space')) .. ',' .. tostring(k:pressed('space')) .. ',' ..
                   tostring(k:released('space')) .. ',' .. #k:down_list())");
    }
    // One idle keyboard frame's header and first frame.
    std::string keyboard_header() {
        FileBytes file;
        file.u32(1).text("win32_keyboard");
        return file.bytes;
    }
    void record_space_tap() {
        lua("InputRecorder:start_recording('space.kin', nil, '', '', {Input:keyboard()})");
        push_key(SDL_SCANCODE_SPACE, true);
        frame();
        frame();
        push_key(SDL_SCANCODE_SPACE, false);
        frame();
        frame();
        lua("InputRecorder:stop_recording()");
    }

    kvl_test::ScopedEnvironment environment;
};

TEST_F(RecorderFramesTest, IdleFramesWriteOnlyTimeMarkersAndTheUnitPart) {
    lua("InputRecorder:start_recording('idle.kin', nil, '', '', {Input:keyboard()})");
    frame();
    const double first = game_delta();
    frame();
    const double second = first + game_delta();
    lua("InputRecorder:stop_recording()");

    Win32Keyboard& keyboard = *application->input()->keyboard();
    FileBytes file;
    file.u32(1).text("win32_keyboard");
    file.f32(0.0f);
    for (int i = 0; i < keyboard.num_axes(); ++i) {
        file.i32(i);
        for (int j = 0; j < 6; ++j) file.f32(0.0f);
    }
    file.i32(-1);
    for (int i = 0; i < keyboard.num_buttons(); ++i) file.rest_button(i);
    file.i32(-1).no_unit();
    for (double time : {first, second}) file.f32(static_cast<float>(time)).i32(-1).i32(-1).no_unit();
    file.f32(-1.0f);
    EXPECT_EQ(read("idle.kin"), file.bytes);
}

TEST_F(RecorderFramesTest, TheUnitsPlaceAndVectorAreRecordedAndGivenBack) {
    ASSERT_EQ(tank_position(), kvl::Vector3(5.0f, 6.0f, 7.0f));
    lua("InputRecorder:start_recording('tank.kin', tank, 'brain', 'aim', {})");
    frame();
    lua("InputRecorder:stop_recording()");
    // The rotation as the engine reads it off the identity matrix.
    const kvl::GQuat rotation = kvl::GQuat::from_matrix(kvl::Matrix4::identity());
    FileBytes unit_part;
    unit_part.f32(5.0f).f32(6.0f).f32(7.0f).f32(rotation.x).f32(rotation.y).f32(rotation.z).f32(rotation.w);
    unit_part.f32(1.0f).f32(2.0f).f32(3.0f).f32(-1.0f);
    const std::string file = read("tank.kin");
    ASSERT_GE(file.size(), unit_part.bytes.size());
    EXPECT_EQ(file.substr(file.size() - unit_part.bytes.size()), unit_part.bytes);

    lua("tank:warp_to(Vector3(0, 0, 0), Rotation())");
    frame();
    ASSERT_EQ(tank_position(), kvl::Vector3(0.0f, 0.0f, 0.0f));
    lua("InputRecorder:start_playback('tank.kin', tank, 'brain', 'aim', {})");
    frame();
    EXPECT_EQ(tank_position(), kvl::Vector3(5.0f, 6.0f, 7.0f));
    EXPECT_EQ(lua("return table.concat(aimed, ';')"), "1,2,3");
}

TEST_F(RecorderFramesTest, APlaybackAtTwiceTheRateRepeatsEachFramesFlags) {
    step(1.0f / 16.0f);
    record_space_tap();
    step(1.0f / 32.0f);
    lua("InputRecorder:start_playback('space.kin', nil, '', '', {Input:keyboard()})");
    std::vector<std::string> seen;
    for (int i = 0; i < 10; ++i) {
        frame();
        seen.push_back(space_state());
    }
    const std::vector<std::string> expected = {
        "false,false,false,0", "true,true,false,1",   "true,true,false,1", "true,false,false,1",
        "true,false,false,1",  "false,false,true,0",  "false,false,true,0", "false,false,false,0",
        "false,false,false,0", "false,false,false,0"};
    EXPECT_EQ(seen, expected);
}

TEST_F(RecorderFramesTest, AReplayAtTheRecordedStepGivesTheRecordedFramesAndTriggersAcrossAPause) {
    lua(R"(calls = {}
        Input:keyboard():add_trigger("space", function() calls[#calls + 1] = "press" end)
        Input:keyboard():add_release_trigger("a", function() calls[#calls + 1] = "release" end))");
    const auto script = [this](std::vector<std::string>& seen) {
        const SDL_Scancode keys[] = {SDL_SCANCODE_SPACE, SDL_SCANCODE_A, SDL_SCANCODE_SPACE, SDL_SCANCODE_A};
        const bool downs[] = {true, true, false, false};
        for (int i = 0; i < 4; ++i) {
            push_key(keys[i], downs[i]);
            if (i == 2) lua("Application:set_pause(true)");
            if (i == 3) lua("Application:set_pause(false)");
            frame();
            seen.push_back(lua(R"(local k = Input:keyboard()
                return table.concat(k:down_list(), " ") .. "/" .. table.concat(k:pressed_list(), " ") .. "/" ..
                       table.concat(k:released_list(), " ") .. "/" .. table.concat(calls, " "))"));
        }
        frame();
    };
    std::vector<std::string> recorded, again, played;
    for (const char* name : {"first.kin", "second.kin"}) {
        lua("calls = {}");
        lua(std::string("InputRecorder:start_recording('") + name + "', nil, '', '', {Input:keyboard()})");
        script(name[0] == 'f' ? recorded : again);
        lua("InputRecorder:stop_recording()");
    }
    EXPECT_EQ(recorded, again);
    EXPECT_EQ(read("first.kin"), read("second.kin"));
    EXPECT_NE(recorded.front(), recorded.back());

    lua("calls = {}");
    lua("InputRecorder:start_playback('first.kin', nil, '', '', {Input:keyboard()})");
    // The same frames, without the keys.
    for (int i = 0; i < 4; ++i) {
        if (i == 2) lua("Application:set_pause(true)");
        if (i == 3) lua("Application:set_pause(false)");
        frame();
        played.push_back(lua(R"(local k = Input:keyboard()
            return table.concat(k:down_list(), " ") .. "/" .. table.concat(k:pressed_list(), " ") .. "/" ..
                   table.concat(k:released_list(), " ") .. "/" .. table.concat(calls, " "))"));
    }
    EXPECT_EQ(played, recorded);
}

TEST_F(RecorderFramesTest, MismatchedAndBusyStartsAreRefusedWithTheirLines) {
    lua("InputRecorder:start_recording('mouse.kin', nil, '', '', {Input:mouse()})");
    frame();
    kvl::LogCapture log;
    lua("InputRecorder:stop_playback()");
    EXPECT_TRUE(log.contains("ERR", "[InputRecorder] Not playing\n"));
    lua("InputRecorder:start_playback('mouse.kin', nil, '', '', {Input:mouse()})");
    EXPECT_TRUE(log.contains("ERR", "[InputRecorder] Already recording or playing.\n"));
    // The recording went on.
    frame();
    lua("InputRecorder:stop_recording()");
    EXPECT_TRUE(log.contains("INF", "[InputRecorder] Stopping recording.\n"));
    lua("InputRecorder:stop_recording()");
    EXPECT_TRUE(log.contains("ERR", "[InputRecorder] Not recording.\n"));
    const std::string file = read("mouse.kin");
    EXPECT_EQ(file.substr(0, 16), std::string("\x01\0\0\0win32_mouse\0", 16));

    log.clear();
    lua("InputRecorder:start_playback('mouse.kin', nil, '', '', {Input:keyboard()})");
    EXPECT_TRUE(log.contains("INF", "[InputRecorder] Starting playback from mouse.kin\n"));
    EXPECT_TRUE(log.contains("ERR", "[InputRecorder] Input file has different controller types than supplied\n"));
    lua("InputRecorder:start_playback('mouse.kin', nil, '', '', {Input:mouse(), Input:keyboard()})");
    EXPECT_TRUE(
        log.contains("ERR", "[InputRecorder] Input file has different number of controllers than supplied\n"));
    log.clear();
    lua("InputRecorder:stop_playback()");
    EXPECT_TRUE(log.contains("ERR", "[InputRecorder] Not playing\n"));
    // A missing file is one line; the game plays on live and a later start works.
    EXPECT_EQ(lua("InputRecorder:start_playback('absent.kin', nil, '', '', {Input:mouse()})"), "nil");
    EXPECT_TRUE(
        log.contains("ERR", "[InputRecorder] Could not open file absent.kin; playing on without a replay.\n"));
    frame();
    lua("InputRecorder:stop_playback()");
    EXPECT_TRUE(log.contains("ERR", "[InputRecorder] Not playing\n"));
    log.clear();
    lua("InputRecorder:start_playback('mouse.kin', nil, '', '', {Input:mouse()})");
    EXPECT_FALSE(log.contains("ERR", "[InputRecorder]"));
    lua("InputRecorder:stop_playback()");
    EXPECT_TRUE(log.contains("INF", "[InputRecorder] Stopping playback\n"));
}

// The unit's callback stops the recording while its frame is being written
// (the rest of the frame once went to the closed file and ended the game):
// the stop waits for the frame's end, so the file ends with whole frames and
// the end marker.
TEST_F(RecorderFramesTest, AStopFromTheUnitsOwnCallbackEndsTheFileAfterItsFrame) {
    lua(R"(stops = 0
        function TankBrain.aim(self, v)
            stops = stops + 1
            if stops == 2 then InputRecorder:stop_recording() end
            return Vector3(1, 2, 3)
        end)");
    lua("InputRecorder:start_recording('stopped.kin', tank, 'brain', 'aim', {})");
    frame();
    frame();
    EXPECT_EQ(lua("return stops"), "2");
    kvl::LogCapture log;
    lua("InputRecorder:stop_recording()");
    EXPECT_TRUE(log.contains("ERR", "[InputRecorder] Not recording.\n"));
    const kvl::GQuat rotation = kvl::GQuat::from_matrix(kvl::Matrix4::identity());
    FileBytes unit_part;
    unit_part.f32(5.0f).f32(6.0f).f32(7.0f).f32(rotation.x).f32(rotation.y).f32(rotation.z).f32(rotation.w);
    unit_part.f32(1.0f).f32(2.0f).f32(3.0f);
    // The header (no controllers), the first frame at 0 and the second.
    FileBytes file;
    file.u32(0).f32(0.0f).bytes += unit_part.bytes;
    const std::string written = read("stopped.kin");
    ASSERT_EQ(written.size(), file.bytes.size() + 4 + unit_part.bytes.size() + 4) << written.size();
    EXPECT_EQ(written.substr(0, file.bytes.size()), file.bytes);
    EXPECT_EQ(written.substr(file.bytes.size() + 4), unit_part.bytes + FileBytes().f32(-1.0f).bytes);
}

// A folder stands where the recording is to go: the file cannot be put in
// place. The stop is an error line naming the file, the recording is
// dropped, and the frames after it (which once wrote on, from below any
// script, and ended the game) go on.
TEST_F(RecorderFramesTest, ARecordingThatCannotBePutInPlaceIsDroppedWithItsLine) {
    ASSERT_TRUE(kvl::VirtualFileSystem::instance()->make_dir("taken.kin"));
    lua("InputRecorder:start_recording('taken.kin', nil, '', '', {Input:keyboard()})");
    frame();
    kvl::LogCapture log;
    EXPECT_EQ(lua("InputRecorder:stop_recording() return 'stopped'"), "stopped");
    EXPECT_TRUE(log.contains("ERR", "[InputRecorder] Cannot record to taken.kin: "));
    EXPECT_TRUE(log.contains("ERR", "; the recording is dropped.\n"));
    frame();
    frame();
    log.clear();
    lua("InputRecorder:stop_recording()");
    EXPECT_TRUE(log.contains("ERR", "[InputRecorder] Not recording.\n"));
    // A later recording starts and is written.
    lua("InputRecorder:start_recording('after.kin', nil, '', '', {Input:keyboard()})");
    frame();
    lua("InputRecorder:stop_recording()");
    EXPECT_EQ(read("after.kin").substr(0, 19), std::string("\x01\0\0\0win32_keyboard\0", 19));
}

TEST_F(RecorderFramesTest, DamagedFilesAndDeadEntriesStopWithTheirLines) {
    Win32Keyboard& keyboard = *application->input()->keyboard();
    FileBytes frame_zero;
    frame_zero.u32(1).text("win32_keyboard").f32(0.0f).i32(-1).i32(-1).no_unit();
    struct {
        const char* name;
        std::string bytes;
        const char* channel;
        const char* line;
    } const cases[] = {
        {"no_marker.kin", frame_zero.bytes, "WRN", "[InputRecorder] Input file ends without its end marker.\n"},
        {"cut.kin", frame_zero.bytes + FileBytes().f32(0.0f).i32(-1).i32(2).bytes, "WRN",
         "[InputRecorder] Input file ends inside a frame.\n"},
        {"bad_index.kin", FileBytes(frame_zero).f32(0.0f).i32(-1).rest_button(keyboard.num_buttons()).bytes, "ERR",
         "[InputRecorder] Input file has an index outside its controller.\n"},
        {"negative_index.kin", FileBytes(frame_zero).f32(0.0f).i32(-7).bytes, "ERR",
         "[InputRecorder] Input file has an index outside its controller.\n"},
        // Frame times no clock reaches held the playback for good, with no line.
        {"nan_time.kin", FileBytes(frame_zero).f32(std::nanf("")).i32(-1).i32(-1).no_unit().f32(-1.0f).bytes, "ERR",
         "[InputRecorder] Input file nan_time.kin is damaged: frame time nan is not a time a recording reaches.\n"},
        {"far_time.kin", FileBytes(frame_zero).f32(1e30f).i32(-1).i32(-1).no_unit().f32(-1.0f).bytes, "ERR",
         "[InputRecorder] Input file far_time.kin is damaged: frame time 1e+30 is not a time a recording reaches.\n"},
        {"first_time_inf.kin",
         FileBytes().u32(1).text("win32_keyboard").f32(INFINITY).i32(-1).i32(-1).no_unit().f32(-1.0f).bytes, "ERR",
         "[InputRecorder] Input file first_time_inf.kin is damaged: frame time inf is not a time a recording "
         "reaches.\n"},
        // Values a playback would hand to scripts and to the unit's place.
        {"nan_button.kin",
         FileBytes(frame_zero).f32(0.0f).i32(-1).button(5, std::nanf(""), 0.0f, true, false, true, false).i32(-1)
             .no_unit().f32(-1.0f).bytes,
         "ERR", "[InputRecorder] Input file nan_button.kin is damaged: a button value is not a number.\n"},
        {"inf_threshold.kin",
         FileBytes(frame_zero).f32(0.0f).i32(-1).i32(5).f32(1.0f).f32(0.0f).byte(1).f32(INFINITY).byte(1).byte(0)
             .byte(1).byte(0).i32(-1).no_unit().f32(-1.0f).bytes,
         "ERR", "[InputRecorder] Input file inf_threshold.kin is damaged: a button value is not a number.\n"},
        {"nan_place.kin",
         FileBytes(frame_zero).f32(0.0f).i32(-1).i32(-1).f32(std::nanf("")).f32(0.0f).f32(0.0f).f32(0.0f).f32(0.0f)
             .f32(0.0f).f32(1.0f).f32(0.0f).f32(0.0f).f32(0.0f).f32(-1.0f).bytes,
         "ERR", "[InputRecorder] Input file nan_place.kin is damaged: the unit's place is no place a unit holds.\n"},
        {"far_place.kin",
         FileBytes(frame_zero).f32(0.0f).i32(-1).i32(-1).f32(0.0f).f32(-1e30f).f32(0.0f).f32(0.0f).f32(0.0f)
             .f32(0.0f).f32(1.0f).f32(0.0f).f32(0.0f).f32(0.0f).f32(-1.0f).bytes,
         "ERR", "[InputRecorder] Input file far_place.kin is damaged: the unit's place is no place a unit holds.\n"},
        {"zero_rotation.kin",
         FileBytes(frame_zero).f32(0.0f).i32(-1).i32(-1).f32(0.0f).f32(0.0f).f32(0.0f).f32(0.0f).f32(0.0f)
             .f32(0.0f).f32(0.0f).f32(0.0f).f32(0.0f).f32(0.0f).f32(-1.0f).bytes,
         "ERR", "[InputRecorder] Input file zero_rotation.kin is damaged: the unit's place is no place a unit holds.\n"},
        {"long_rotation.kin",
         FileBytes(frame_zero).f32(0.0f).i32(-1).i32(-1).f32(0.0f).f32(0.0f).f32(0.0f).f32(0.0f).f32(0.0f)
             .f32(0.6f).f32(0.9f).f32(0.0f).f32(0.0f).f32(0.0f).f32(-1.0f).bytes,
         "ERR", "[InputRecorder] Input file long_rotation.kin is damaged: the unit's place is no place a unit holds.\n"},
        {"inf_vector.kin",
         FileBytes(frame_zero).f32(0.0f).i32(-1).i32(-1).f32(0.0f).f32(0.0f).f32(0.0f).f32(0.0f).f32(0.0f)
             .f32(0.0f).f32(1.0f).f32(0.0f).f32(-INFINITY).f32(0.0f).f32(-1.0f).bytes,
         "ERR", "[InputRecorder] Input file inf_vector.kin is damaged: the unit's vector is not a number.\n"},
    };
    for (const auto& entry : cases) {
        kvl::write_whole_file(*kvl::VirtualFileSystem::instance(), entry.name, entry.bytes.data(), entry.bytes.size());
        kvl::LogCapture log;
        EXPECT_EQ(lua(std::string("InputRecorder:start_playback('") + entry.name + "', nil, '', '', {Input:keyboard()})"),
                  "nil");
        frame();
        frame();
        EXPECT_TRUE(log.contains(entry.channel, entry.line)) << entry.name;
        EXPECT_TRUE(log.contains("INF", "[InputRecorder] Stopping playback\n")) << entry.name;
        log.clear();
        lua("InputRecorder:stop_playback()");
        EXPECT_TRUE(log.contains("ERR", "[InputRecorder] Not playing\n")) << entry.name;
    }

    kvl::LogCapture log;
    lua(R"(local gone = Input:create_virtual_controller("gone")
        Input:destroy_virtual_controller(gone)
        InputRecorder:start_recording('dead.kin', nil, '', '', {Input:keyboard(), gone}))");
    EXPECT_TRUE(log.contains("ERR", "[InputRecorder] Controller table entry is not a live controller.\n"));
    lua("InputRecorder:start_playback('no_marker.kin', nil, '', '', {5})");
    EXPECT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(read("dead.kin"), "<absent>");
}

} // namespace
