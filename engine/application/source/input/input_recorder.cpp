#include "input/input_recorder.h"

#include "input/input_controller.h"
#include "world/unit.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/stack_guard.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/script_state.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/files/disk_error.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/timers/timer_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int32_t recorder_list_end = -1;
// An axis record: three floats of value, three of previous value.
constexpr uint64_t recorder_axis_bytes = 24;
constexpr uint64_t recorder_button_bytes = 17;
// Position, rotation and vector.
constexpr uint64_t recorder_unit_bytes = 40;
// The latest frame time a recording can hold: past 2^17 seconds (36 hours) a
// float clock no longer tells one 60 Hz frame from the next. A later time,
// or one that is not a number, would hold the playback for good.
constexpr float recorder_latest_time = 131072.0f;

// Little-endian bytes of one frame, written with one call.
class RecorderBytes {
public:
    void u32(uint32_t value) {
        for (int i = 0; i < 4; ++i) _bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    void i32(int32_t value) { u32(static_cast<uint32_t>(value)); }
    void f32(float value) {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof(bits));
        u32(bits);
    }
    void byte(bool value) { _bytes.push_back(value ? 1 : 0); }
    void vector(const kvl::Vector3& value) {
        f32(value.x);
        f32(value.y);
        f32(value.z);
    }
    void text(const std::string& value) { _bytes.append(value.c_str(), value.size() + 1); }
    void write_to(kvl::Archive& archive) {
        if (!_bytes.empty()) archive.checked_write(_bytes.data(), static_cast<uint32_t>(_bytes.size()));
        _bytes.clear();
    }

private:
    std::string _bytes;
};

// Reads little-endian values while the file has them.
class RecorderReader {
public:
    explicit RecorderReader(kvl::Archive& archive) : _archive(archive) {}

    bool has(uint64_t count) const { return kvl::bytes_left(_archive) >= count; }
    uint32_t u32() {
        unsigned char bytes[4];
        _archive.checked_read(bytes, 4);
        return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
               (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    float f32() {
        const uint32_t bits = u32();
        float value = 0.0f;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }
    bool byte() {
        unsigned char value = 0;
        _archive.checked_read(&value, 1);
        return value != 0;
    }
    kvl::Vector3 vector() {
        const float x = f32();
        const float y = f32();
        return kvl::Vector3(x, y, f32());
    }

private:
    kvl::Archive& _archive;
};

bool recorder_same_vector(const kvl::Vector3& a, const kvl::Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Values a playback hands on: to scripts through the controllers, to the
// unit's place. A value that is no number would reach a unit's position
// through the script that reads it, and the spawn's own check ends the game.
// As for a level's placements: a coordinate far beyond any world (cm), or a
// rotation that is no unit quaternion, is no place a unit holds.
constexpr float recorder_max_coordinate = 1e10f;
constexpr double recorder_rotation_tolerance = 0.01;

bool recorder_finite(const kvl::Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool recorder_unit_position(const kvl::Vector3& p) {
    return recorder_finite(p) && std::fabs(p.x) <= recorder_max_coordinate && std::fabs(p.y) <= recorder_max_coordinate &&
           std::fabs(p.z) <= recorder_max_coordinate;
}

bool recorder_unit_rotation(const kvl::GQuat& q) {
    if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) || !std::isfinite(q.w)) return false;
    // In double: a component near the float limit squares past it.
    const double length = std::sqrt(double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z + double(q.w) * q.w);
    return std::fabs(length - 1.0) <= recorder_rotation_tolerance;
}

// Every field: a button whose value stays but whose edges went must be
// written, or the replay would repeat its press.
bool recorder_same_button(const InputButton& a, const InputButton& b) {
    return a.value == b.value && a.previous_value == b.previous_value && a.edges == b.edges &&
           a.threshold == b.threshold && a.down == b.down && a.previous_down == b.previous_down &&
           a.pressed == b.pressed && a.released == b.released;
}

bool recorder_same_axis(const InputAxis& a, const InputAxis& b) {
    return recorder_same_vector(a.value, b.value) && recorder_same_vector(a.previous_value, b.previous_value);
}

float recorder_game_delta() {
    kvl::TimerManager* timers = kvl::TimerManager::instance();
    return timers ? timers->game().delta() : 0.0f;
}

} // namespace

InputRecorder::InputRecorder() { register_instance(this); }

InputRecorder::~InputRecorder() {
    // A recording never stopped keeps what it has, without the end marker.
    if (recording()) _recording.close();
}

bool InputRecorder::live_controllers(const std::vector<InputController*>& controllers) const {
    for (const InputController* controller : controllers) {
        if (controller) continue;
        kvl::log_err << "[InputRecorder] Controller table entry is not a live controller." << std::endl;
        return false;
    }
    return true;
}

void InputRecorder::start_recording(const std::string& path, Unit* unit, const std::string& extension,
                                    const std::string& function, const std::vector<InputController*>& controllers) {
    if (recording() || playing()) {
        kvl::log_err << "[InputRecorder] Already recording or playing." << std::endl;
        return;
    }
    if (!live_controllers(controllers)) return;
    kvl::log_inf << "[InputRecorder] Recording input to " << path << std::endl;
    _extension_name = extension;
    _function_name = function;
    kvl::VirtualFileSystem* files = kvl::VirtualFileSystem::instance();
    // Put in place whole when the recording stops. A path the file system
    // refuses (outside the game's folder) is an error line, not the game's end.
    try {
        _recording = files ? files->open_whole(path) : kvl::Archive();
    } catch (const kvl::DiskError& error) {
        kvl::log_err << "[InputRecorder] Cannot record to " << path << ": " << error.what() << std::endl;
        _recording = kvl::Archive();
        return;
    }
    _recording_path = path;
    RecorderBytes header;
    header.u32(static_cast<uint32_t>(controllers.size()));
    _tracks.clear();
    for (InputController* controller : controllers) {
        header.text(controller->type());
        ControllerTrack track;
        track.controller.set(controller);
        _tracks.push_back(std::move(track));
    }
    _unit.set(unit);
    _elapsed = 0.0;
    try {
        header.write_to(_recording);
    } catch (const kvl::DiskError& error) {
        drop_recording(error);
        return;
    }
    write_whole_frame(true);
}

void InputRecorder::write_next_frame() {
    if (!recording()) return;
    _elapsed += recorder_game_delta();
    write_whole_frame(false);
}

void InputRecorder::write_whole_frame(bool first) {
    // The unit's callback runs amid the frame's bytes: a stop it asks for
    // waits for the frame's end, so that the file stays whole.
    _writing_frame = true;
    // Runs in the frame, below no script: a failed write must not end the game.
    try {
        write_frame(first);
    } catch (const kvl::DiskError& error) {
        drop_recording(error);
    }
    _writing_frame = false;
    if (_stop_after_frame) {
        _stop_after_frame = false;
        if (recording()) stop_recording();
    }
}

void InputRecorder::drop_recording(const std::exception& error) {
    kvl::log_err << "[InputRecorder] Cannot record to " << _recording_path << ": " << error.what()
                 << "; the recording is dropped." << std::endl;
    _recording = kvl::Archive();
    _unit.reset();
    _tracks.clear();
}

void InputRecorder::write_frame(bool first) {
    RecorderBytes bytes;
    bytes.f32(std::max(static_cast<float>(_elapsed), 0.0f));
    for (ControllerTrack& track : _tracks) {
        InputController* controller = track.controller.get();
        if (first && controller) {
            track.axes.assign(static_cast<size_t>(controller->num_axes()), InputAxis{});
            track.buttons.assign(static_cast<size_t>(controller->num_buttons()), InputButton{});
        }
        // A controller that went away leaves idle frames.
        if (controller) {
            const int axes = std::min(controller->num_axes(), static_cast<int>(track.axes.size()));
            for (int i = 0; i < axes; ++i) {
                const InputAxis& now = controller->axis(i);
                InputAxis& written = track.axes[static_cast<size_t>(i)];
                if (!first && recorder_same_axis(now, written)) continue;
                bytes.i32(i);
                bytes.vector(now.value);
                bytes.vector(now.previous_value);
                written = now;
            }
        }
        bytes.i32(recorder_list_end);
        if (controller) {
            const int buttons = std::min(controller->num_buttons(), static_cast<int>(track.buttons.size()));
            for (int i = 0; i < buttons; ++i) {
                const InputButton& now = controller->button(i);
                InputButton& written = track.buttons[static_cast<size_t>(i)];
                if (!first && recorder_same_button(now, written)) continue;
                bytes.i32(i);
                bytes.f32(now.value);
                bytes.f32(now.previous_value);
                bytes.byte(now.edges);
                bytes.f32(now.threshold);
                bytes.byte(now.down);
                bytes.byte(now.previous_down);
                bytes.byte(now.pressed);
                bytes.byte(now.released);
                written = now;
            }
        }
        bytes.i32(recorder_list_end);
    }
    bytes.write_to(_recording);
    write_unit_part();
}

void InputRecorder::write_unit_part() {
    kvl::Vector3 position(0.0f, 0.0f, 0.0f);
    kvl::GQuat rotation(0.0f, 0.0f, 0.0f, 1.0f);
    kvl::Vector3 vector(0.0f, 0.0f, 0.0f);
    if (Unit* unit = _unit.get()) {
        const kvl::Matrix4 transform = unit->transform();
        position = transform.translation();
        rotation = kvl::GQuat::from_matrix(transform);
        kvl::LuaInterpreter* interpreter = kvl::LuaInterpreter::current();
        if (interpreter) {
            lua_State* L = interpreter->state();
            kvl::script::with_stack_restored(L, [&] {
                const kvl::script::Stack results = unit->call_extension_callback(
                    kvl::script::Stack(L), kvl::idstring(_extension_name.c_str()), kvl::ScriptRef(),
                    _function_name.c_str());
                if (results.top() >= results.first() && kvl::script::is_value<kvl::ScriptVector3>(L, results.first()))
                    vector = kvl::script::values::value_copy_of<kvl::ScriptVector3>(L, results.first());
            });
        }
    }
    RecorderBytes bytes;
    bytes.vector(position);
    bytes.f32(rotation.x);
    bytes.f32(rotation.y);
    bytes.f32(rotation.z);
    bytes.f32(rotation.w);
    bytes.vector(vector);
    bytes.write_to(_recording);
}

void InputRecorder::stop_recording() {
    if (!recording()) {
        kvl::log_err << "[InputRecorder] Not recording." << std::endl;
        return;
    }
    if (_writing_frame) {
        _stop_after_frame = true;
        return;
    }
    kvl::log_inf << "[InputRecorder] Stopping recording." << std::endl;
    RecorderBytes marker;
    marker.f32(-1.0f);
    try {
        marker.write_to(_recording);
        _recording.close();
    } catch (const kvl::DiskError& error) {
        drop_recording(error);
        return;
    }
    _recording = kvl::Archive();
    _unit.reset();
    _tracks.clear();
}

void InputRecorder::start_playback(const std::string& path, Unit* unit, const std::string& extension,
                                   const std::string& function, const std::vector<InputController*>& controllers) {
    if (recording() || playing()) {
        kvl::log_err << "[InputRecorder] Already recording or playing." << std::endl;
        return;
    }
    if (!live_controllers(controllers)) return;
    kvl::log_inf << "[InputRecorder] Starting playback from " << path << std::endl;
    kvl::VirtualFileSystem* files = kvl::VirtualFileSystem::instance();
    _play_in = files ? files->open(path, "r", "", 0) : kvl::Archive();
    if (!playing()) {
        // A replay asked for by key or on the command line may name no file:
        // the game goes on live.
        kvl::log_err << "[InputRecorder] Could not open file " << path << "; playing on without a replay."
                     << std::endl;
        drop_playback();
        return;
    }
    RecorderReader reader(_play_in);
    if (!reader.has(4) || reader.u32() != controllers.size()) {
        kvl::log_err << "[InputRecorder] Input file has different number of controllers than supplied" << std::endl;
        drop_playback();
        return;
    }
    _extension_name = extension;
    _function_name = function;
    _tracks.clear();
    for (InputController* controller : controllers) {
        std::string type;
        _play_in.read_string(type);
        if (type != controller->type()) {
            kvl::log_err << "[InputRecorder] Input file has different controller types than supplied" << std::endl;
            drop_playback();
            return;
        }
        ControllerTrack track;
        track.controller.set(controller);
        track.axes.assign(static_cast<size_t>(controller->num_axes()), InputAxis{});
        track.buttons.assign(static_cast<size_t>(controller->num_buttons()), InputButton{});
        _tracks.push_back(std::move(track));
    }
    _unit.set(unit);
    _elapsed = 0.0;
    _play_path = path;
    read_next_time();
}

void InputRecorder::drop_playback() {
    _play_in.close();
    _play_in = kvl::Archive();
    _unit.reset();
    _tracks.clear();
}

void InputRecorder::stop_playback() {
    if (!playing()) {
        kvl::log_err << "[InputRecorder] Not playing" << std::endl;
        return;
    }
    kvl::log_inf << "[InputRecorder] Stopping playback" << std::endl;
    _play_in.set_position(0, 0);
    // Keys the recording left down would stay down for good where no live
    // device reads them again (no window, no focus).
    for (const ControllerTrack& track : _tracks)
        if (InputController* controller = track.controller.get()) controller->reset();
    drop_playback();
}

bool InputRecorder::read_next_time() {
    RecorderReader reader(_play_in);
    if (!reader.has(4)) {
        // A recording that was never stopped: it ends with its last frame.
        kvl::log_wrn << "[InputRecorder] Input file ends without its end marker." << std::endl;
        _next_frame_time = -1.0f;
        return false;
    }
    const float time = reader.f32();
    // A negative time is the end marker.
    if (!(time < 0.0f) && !(time <= recorder_latest_time)) {
        kvl::log_err << "[InputRecorder] Input file " << _play_path << " is damaged: frame time " << time
                     << " is not a time a recording reaches." << std::endl;
        _next_frame_time = -1.0f;
        stop_playback();
        return false;
    }
    _next_frame_time = time;
    return true;
}

bool InputRecorder::read_frame() {
    RecorderReader reader(_play_in);
    const auto truncated = [this] {
        kvl::log_wrn << "[InputRecorder] Input file ends inside a frame." << std::endl;
        stop_playback();
        return false;
    };
    const auto bad_index = [this] {
        kvl::log_err << "[InputRecorder] Input file has an index outside its controller." << std::endl;
        stop_playback();
        return false;
    };
    const auto damaged = [this](const char* what) {
        kvl::log_err << "[InputRecorder] Input file " << _play_path << " is damaged: " << what << "." << std::endl;
        stop_playback();
        return false;
    };
    for (ControllerTrack& track : _tracks) {
        for (;;) {
            if (!reader.has(4)) return truncated();
            const int32_t index = reader.i32();
            if (index == recorder_list_end) break;
            if (index < 0 || static_cast<size_t>(index) >= track.axes.size()) return bad_index();
            if (!reader.has(recorder_axis_bytes)) return truncated();
            InputAxis& axis = track.axes[static_cast<size_t>(index)];
            axis.value = reader.vector();
            axis.previous_value = reader.vector();
            if (!recorder_finite(axis.value) || !recorder_finite(axis.previous_value))
                return damaged("an axis value is not a number");
        }
        for (;;) {
            if (!reader.has(4)) return truncated();
            const int32_t index = reader.i32();
            if (index == recorder_list_end) break;
            if (index < 0 || static_cast<size_t>(index) >= track.buttons.size()) return bad_index();
            if (!reader.has(recorder_button_bytes)) return truncated();
            InputButton& button = track.buttons[static_cast<size_t>(index)];
            button.value = reader.f32();
            button.previous_value = reader.f32();
            button.edges = reader.byte();
            button.threshold = reader.f32();
            button.down = reader.byte();
            button.previous_down = reader.byte();
            button.pressed = reader.byte();
            button.released = reader.byte();
            if (!std::isfinite(button.value) || !std::isfinite(button.previous_value) ||
                !std::isfinite(button.threshold))
                return damaged("a button value is not a number");
        }
    }
    if (!reader.has(recorder_unit_bytes)) return truncated();
    _recorded_position = reader.vector();
    _recorded_rotation.x = reader.f32();
    _recorded_rotation.y = reader.f32();
    _recorded_rotation.z = reader.f32();
    _recorded_rotation.w = reader.f32();
    _recorded_vector = reader.vector();
    if (!recorder_unit_position(_recorded_position) || !recorder_unit_rotation(_recorded_rotation))
        return damaged("the unit's place is no place a unit holds");
    if (!recorder_finite(_recorded_vector)) return damaged("the unit's vector is not a number");
    return true;
}

void InputRecorder::advance_playback() {
    if (!playing()) return;
    if (_next_frame_time < 0.0f) {
        stop_playback();
        return;
    }
    _elapsed += recorder_game_delta();
    const float t = static_cast<float>(_elapsed);
    // Frames of one time stamp (a paused game) are read one an update, as
    // they were written.
    float last_read = -1.0f;
    while (_next_frame_time <= std::max(t, 0.0f) && _next_frame_time >= 0.0f && _next_frame_time > last_read) {
        last_read = _next_frame_time;
        if (!read_frame()) return;
        read_next_time();
    }
    Unit* unit = _unit.get();
    if (!unit) return;
    unit->warp_to(_recorded_position, _recorded_rotation);
    kvl::LuaInterpreter* interpreter = kvl::LuaInterpreter::current();
    if (!interpreter) return;
    lua_State* L = interpreter->state();
    kvl::script::with_stack_restored(L, [&] {
        const int first = lua_gettop(L) + 1;
        kvl::script::push_vector3_value(L, _recorded_vector);
        unit->call_extension_callback(kvl::script::Stack(L, first), kvl::idstring(_extension_name.c_str()),
                                      kvl::ScriptRef(), _function_name.c_str());
    });
}

bool InputRecorder::plays_back(const InputController& controller) const {
    if (!playing()) return false;
    for (const ControllerTrack& track : _tracks)
        if (track.controller.get() == &controller) return true;
    return false;
}

void InputRecorder::keep_live(InputController& controller, int button) {
    // Controllers gone leave their places; one entry a button.
    std::erase_if(_live_buttons, [](const LiveButton& live) { return live.controller.get() == nullptr; });
    for (const LiveButton& live : _live_buttons)
        if (live.controller.get() == &controller && live.button == button) return;
    LiveButton live;
    live.controller.set(&controller);
    live.button = button;
    _live_buttons.push_back(std::move(live));
}

void InputRecorder::apply_playback(InputController& controller) {
    if (!playing()) return;
    for (const ControllerTrack& track : _tracks) {
        if (track.controller.get() != &controller) continue;
        // The live buttons as their device just read them, edges and all.
        std::vector<std::pair<int, InputButton>> live;
        for (const LiveButton& kept : _live_buttons)
            if (kept.controller.get() == &controller && kept.button < controller.num_buttons())
                live.emplace_back(kept.button, controller.button(kept.button));
        controller.begin_frame();
        const int axes = std::min(controller.num_axes(), static_cast<int>(track.axes.size()));
        for (int i = 0; i < axes; ++i) controller.axis(i) = track.axes[static_cast<size_t>(i)];
        const int buttons = std::min(controller.num_buttons(), static_cast<int>(track.buttons.size()));
        for (int i = 0; i < buttons; ++i) controller.button(i) = track.buttons[static_cast<size_t>(i)];
        for (const auto& [index, button] : live) controller.button(index) = button;
        controller.end_frame();
        return;
    }
}
