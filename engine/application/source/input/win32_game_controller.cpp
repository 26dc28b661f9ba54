#include "input/win32_game_controller.h"

#include "input/input_window.h"

#include "korvelx/utility/engine_config.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int game_first_button_offset = 48;
constexpr int game_end_button_offset = 176;

bool game_is_hat_offset(int offset) { return offset >= 32 && offset <= 44; }

int32_t game_raw_value(const dinput::DIJOYSTATE2& state, int offset) {
    int32_t raw = 0;
    std::memcpy(&raw, reinterpret_cast<const uint8_t*>(&state) + offset, sizeof(raw));
    return raw;
}

dinput::DIPROPHEADER game_property_header(size_t size, int offset) {
    dinput::DIPROPHEADER header{};
    header.dwSize = static_cast<winapi::DWORD>(size);
    header.dwHeaderSize = sizeof(dinput::DIPROPHEADER);
    header.dwObj = static_cast<winapi::DWORD>(offset);
    header.dwHow = dinput::DIPH_BYOFFSET;
    return header;
}

// Reads a dead zone or saturation (0..10000) of the object; false when the device has none.
bool game_read_dword(dinput::IDirectInputDevice8A* device, dinput::DIPROP property, int offset, winapi::DWORD& value) {
    dinput::DIPROPDWORD word{};
    word.diph = game_property_header(sizeof(word), offset);
    if (device->GetProperty(property, &word.diph) != dinput::DI_OK) return false;
    value = word.dwData;
    return true;
}

void game_write_dword(dinput::IDirectInputDevice8A* device, dinput::DIPROP property, int offset, winapi::DWORD value) {
    dinput::DIPROPDWORD word{};
    word.diph = game_property_header(sizeof(word), offset);
    word.dwData = value;
    device->SetProperty(property, &word.diph);
}

} // namespace

void GameObjectInfo::read(const dinput::DIJOYSTATE2& state) {
    value = 0.0f;
    hat_vector = kvl::Vector3(0.0f, 0.0f, 0.0f);
    if (offset < 0) return;
    const int32_t raw = game_raw_value(state, offset);
    if (hat) {
        if ((raw & 0xFFFF) == 0xFFFF) return;
        const float angle = static_cast<float>(static_cast<uint32_t>(raw)) * 0.01f * 0.017453292f;
        hat_vector = kvl::Vector3(std::sin(angle), -std::cos(angle), 0.0f);
        return;
    }
    const int half = (maximum - minimum) / 2;
    float v = static_cast<float>(raw - half) / static_cast<float>(half);
    if (v > saturation) v = 1.0f;
    if (v < -saturation) v = -1.0f;
    if (std::fabs(v) < dead_zone) v = 0.0f;
    value = v;
}

Win32GameController::Win32GameController(dinput::IDirectInput8A* direct_input, const winapi::GUID& instance) {
    if (!direct_input || direct_input->CreateDevice(instance, &_device, nullptr) != dinput::DI_OK || !_device) {
        _device = nullptr;
        return;
    }
    if (_device->SetDataFormat(&dinput::c_dfDIJoystick2) != dinput::DI_OK) return;
    dinput::DIDEVICEINSTANCEA info{};
    info.dwSize = sizeof(info);
    if (_device->GetDeviceInfo(&info) != dinput::DI_OK) return;
    _device_name = info.tszInstanceName;
    read_buttons();
    read_objects();
    make_axes();
    _ok = true;
}

Win32GameController::~Win32GameController() {
    if (!_device) return;
    _device->Unacquire();
    _device->Release();
}

void Win32GameController::read_buttons() {
    for (int offset = game_first_button_offset; offset < game_end_button_offset; ++offset) {
        dinput::DIDEVICEOBJECTINSTANCEA object{};
        object.dwSize = sizeof(object);
        if (_device->GetObjectInfo(&object, static_cast<winapi::DWORD>(offset), dinput::DIPH_BYOFFSET) != dinput::DI_OK)
            continue;
        char name[32];
        std::snprintf(name, sizeof(name), "Button %d", _button_count + 1);
        _button_offsets.push_back(offset);
        ++_button_count;
        name_button(_button_count - 1, kvl::idstring(name));
    }
    add_buttons(_button_count);
}

void Win32GameController::read_objects() {
    std::vector<int> offsets;
    for (int offset = 0; offset <= 44; offset += 4) offsets.push_back(offset);
    for (int offset = 176; offset <= 268; offset += 4) offsets.push_back(offset);
    for (int offset : offsets) {
        dinput::DIDEVICEOBJECTINSTANCEA object{};
        object.dwSize = sizeof(object);
        if (_device->GetObjectInfo(&object, static_cast<winapi::DWORD>(offset), dinput::DIPH_BYOFFSET) != dinput::DI_OK)
            continue;
        if ((object.dwType & dinput::DIDFT_RELAXIS) != 0) continue;
        GameObjectInfo info;
        info.offset = offset;
        if (game_is_hat_offset(offset)) {
            info.hat = true;
            _objects[offset] = info;
            continue;
        }
        winapi::DWORD value = 0;
        info.dead_zone = 0.1f;
        if (game_read_dword(_device, dinput::DIPROP_DEADZONE, offset, value)) {
            info.dead_zone = static_cast<float>(std::min<winapi::DWORD>(value, 10000)) / 10000.0f;
            // Devices that report next to no dead zone drift at rest.
            if (info.dead_zone < 0.03f) {
                game_write_dword(_device, dinput::DIPROP_DEADZONE, offset, 300);
                info.dead_zone = 0.03f;
            }
        }
        info.saturation = 0.95f;
        if (game_read_dword(_device, dinput::DIPROP_SATURATION, offset, value)) {
            info.saturation = static_cast<float>(std::min<winapi::DWORD>(value, 10000)) / 10000.0f;
            if (info.saturation > 0.97f) {
                game_write_dword(_device, dinput::DIPROP_SATURATION, offset, 9700);
                info.saturation = 0.97f;
            }
        }
        dinput::DIPROPRANGE range{};
        range.diph = game_property_header(sizeof(range), offset);
        if (_device->GetProperty(dinput::DIPROP_RANGE, &range.diph) != dinput::DI_OK) continue;
        // A range one wide has no half to normalise by.
        if (range.lMin >= range.lMax || (static_cast<int64_t>(range.lMax) - range.lMin) / 2 == 0) continue;
        info.minimum = range.lMin;
        info.maximum = range.lMax;
        _objects[offset] = info;
    }
}

void Win32GameController::add_axis(const char* name, int x, int y, int z, bool hat) {
    GameAxisMapping mapping;
    mapping.x = x;
    mapping.y = y;
    mapping.z = z;
    mapping.hat = hat;
    _axis_map.push_back(mapping);
    add_axes(1);
    name_axis(_axis_count, kvl::idstring(name));
    ++_axis_count;
}

void Win32GameController::make_axes() {
    if (has_object(12)) {
        if (has_object(0)) add_axis("direction", 0, present(4), present(8));
        add_axis("rotation", 12, present(16), present(20));
    } else {
        const bool has_rz = has_object(20);
        if (has_object(0) && has_object(4)) add_axis("direction", 0, 4, has_rz ? -1 : present(8));
        if (has_rz) {
            // With a z rotation, the z axis belongs to the rotation.
            if (kvl::EngineConfig::get_bool("gamepad_invert_rotation_xy", false))
                add_axis("rotation", present(8), 20, -1);
            else
                add_axis("rotation", 20, present(8), -1);
        }
    }
    struct Group {
        const char* name;
        int x, y, z;
    };
    static const Group groups[] = {
        {"slider", 24, 28, -1},
        {"velocity", 176, 180, 184},
        {"angular velocity", 188, 192, 196},
        {"velocity slider", 200, 204, -1},
        {"acceleration", 208, 212, 216},
        {"angular acceleration", 220, 224, 228},
        {"acceleration slider", 232, 236, -1},
        {"force", 240, 244, 248},
        {"torque", 252, 256, 260},
        {"force slider", 264, 268, -1},
    };
    for (const Group& group : groups)
        if (has_object(group.x)) add_axis(group.name, group.x, present(group.y), group.z < 0 ? -1 : present(group.z));
    static const char* const povs[] = {"pov 0", "pov 1", "pov 2", "pov 3"};
    for (int i = 0; i < 4; ++i)
        if (has_object(32 + 4 * i)) add_axis(povs[i], 32 + 4 * i, -1, -1, true);
}

const GameObjectInfo* Win32GameController::object(int offset) const {
    const auto found = _objects.find(offset);
    return found == _objects.end() ? nullptr : &found->second;
}

float Win32GameController::object_value(int offset) const {
    const GameObjectInfo* info = object(offset);
    return info ? info->value : 0.0f;
}

void Win32GameController::update() {
    if (!enabled() || !_ok) return;
    _device->Poll();
    dinput::DIJOYSTATE2 state{};
    const winapi::HRESULT result = _device->GetDeviceState(sizeof(state), &state);
    if (result != dinput::DI_OK) {
        // Last frame's state stays until the device reads again.
        if (result == dinput::DIERR_INPUTLOST || result == dinput::DIERR_NOTACQUIRED) _device->Acquire();
        return;
    }
    begin_frame();
    for (int i = 0; i < _button_count; ++i)
        button(i).set_value((state.rgbButtons[_button_offsets[static_cast<size_t>(i)] - game_first_button_offset] & 0x80)
                                ? 1.0f
                                : 0.0f);
    for (auto& [offset, info] : _objects) info.read(state);
    for (int i = 0; i < _axis_count; ++i) {
        const GameAxisMapping& mapping = _axis_map[static_cast<size_t>(i)];
        if (mapping.hat) {
            const GameObjectInfo* info = object(mapping.x);
            axis(i).value = info ? info->hat_vector : kvl::Vector3(0.0f, 0.0f, 0.0f);
        } else {
            axis(i).value = kvl::Vector3(object_value(mapping.x), object_value(mapping.y), object_value(mapping.z));
        }
    }
    end_frame();
    base_step();
}

void Win32GameController::set_cooperative_level() {
    if (_device) _device->SetCooperativeLevel(input_window::handle(), dinput::DISCL_EXCLUSIVE | dinput::DISCL_FOREGROUND);
}
