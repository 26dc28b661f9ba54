#pragma once
// Input files of the recorder written by the tests: little-endian values by
// hand, and a whole recording of the keyboard and the first pad slot made
// from a description of the keys held frame by frame, as the game records
// them at a fixed step (nothing pressed in the frame the recording starts).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace input_file_test {

class FileBytes {
public:
    FileBytes& u32(uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
        return *this;
    }
    FileBytes& i32(int32_t value) { return u32(static_cast<uint32_t>(value)); }
    FileBytes& f32(float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        return u32(bits);
    }
    FileBytes& byte(uint8_t value) {
        bytes.push_back(static_cast<char>(value));
        return *this;
    }
    FileBytes& text(const char* value) {
        bytes.append(value, std::strlen(value) + 1);
        return *this;
    }
    // No unit: the zero place, the identity rotation, the zero vector.
    FileBytes& no_unit() {
        for (int i = 0; i < 3; ++i) f32(0.0f);
        f32(0.0f).f32(0.0f).f32(0.0f).f32(1.0f);
        for (int i = 0; i < 3; ++i) f32(0.0f);
        return *this;
    }
    // A button record: value, previous value, edges, threshold, down,
    // previous down, pressed, released.
    FileBytes& button(int32_t index, float value, float previous, bool down, bool previous_down, bool pressed,
                      bool released) {
        i32(index).f32(value).f32(previous).byte(1).f32(0.7f);
        return byte(down).byte(previous_down).byte(pressed).byte(released);
    }
    FileBytes& rest_button(int32_t index) { return button(index, 0.0f, 0.0f, false, false, false, false); }
    // An axis at rest: value and previous value zero.
    FileBytes& rest_axis(int32_t index) {
        i32(index);
        for (int j = 0; j < 6; ++j) f32(0.0f);
        return *this;
    }
    std::string bytes;
};

// A key held from the update `from` (pressed there) until the update `to`
// (released there); updates count from 1.
struct KeyHold {
    const char* name;
    int32_t index; // the keyboard's button index of the key
    int from;
    int to;
};

struct KeyRecording {
    int frames = 0; // updates recorded after the starting frame
    float step = 1.0f / 60.0f;
    std::vector<KeyHold> holds;
};

// The devices as the game has them: a keyboard of 238 keys without axes (the
// last key code the input layer knows is 237), a pad slot of 16 buttons and
// 3 axes.
inline constexpr int recording_keyboard_keys = 238;
inline constexpr int recording_pad_buttons = 16;
inline constexpr int recording_pad_axes = 3;

// The key's record in update `frame`: 0 rest, 1 pressed, 2 held, 3 released.
inline int key_phase(const KeyRecording& recording, int32_t index, int frame) {
    for (const KeyHold& hold : recording.holds) {
        if (hold.index != index) continue;
        if (frame == hold.from) return 1;
        if (frame > hold.from && frame < hold.to) return 2;
        if (frame == hold.to) return 3;
    }
    return 0;
}

inline void write_key_phase(FileBytes& file, int32_t index, int phase) {
    switch (phase) {
    case 1: file.button(index, 1.0f, 0.0f, true, false, true, false); break;
    case 2: file.button(index, 1.0f, 1.0f, true, true, false, false); break;
    case 3: file.button(index, 0.0f, 1.0f, false, true, false, true); break;
    default: file.rest_button(index); break;
    }
}

// The recording the game writes with "-record" while the keys are held so;
// frame k is stamped with the sum of k steps, as the game's clock sums them.
inline std::string write_key_recording(const KeyRecording& recording) {
    FileBytes file;
    file.u32(2).text("win32_keyboard").text("xbox_controller");
    // The first frame: everything.
    file.f32(0.0f).i32(-1);
    for (int32_t i = 0; i < recording_keyboard_keys; ++i) file.rest_button(i);
    file.i32(-1);
    for (int32_t i = 0; i < recording_pad_axes; ++i) file.rest_axis(i);
    file.i32(-1);
    for (int32_t i = 0; i < recording_pad_buttons; ++i) file.rest_button(i);
    file.i32(-1).no_unit();
    double elapsed = 0.0;
    for (int frame = 1; frame <= recording.frames; ++frame) {
        elapsed += recording.step;
        file.f32(static_cast<float>(elapsed)).i32(-1);
        // Only the keys whose record differs from the last one written.
        for (int32_t i = 0; i < recording_keyboard_keys; ++i) {
            const int phase = key_phase(recording, i, frame);
            if (phase != key_phase(recording, i, frame - 1)) write_key_phase(file, i, phase);
        }
        file.i32(-1).i32(-1).i32(-1).no_unit();
    }
    file.f32(-1.0f);
    return file.bytes;
}

} // namespace input_file_test
