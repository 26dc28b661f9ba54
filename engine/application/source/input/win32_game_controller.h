#pragma once
// One DirectInput game controller that is not an XInput pad: its buttons
// named "Button %d" in discovery order, its axes and hats grouped into named
// three-component axes, values normalised to -1..1 with the device's dead
// zone and saturation.
#include "input/input_controller.h"

#include "platform/input/dinput.h"

#include <map>
#include <string>
#include <vector>

// One axis or hat of the device.
struct GameObjectInfo {
    int offset = -1;
    float dead_zone = 0.0f;
    float saturation = 0.0f;
    int minimum = 0;
    int maximum = 0;
    bool hat = false;
    float value = 0.0f;
    kvl::Vector3 hat_vector{0.0f, 0.0f, 0.0f};

    // The value and hat vector from the raw state.
    void read(const dinput::DIJOYSTATE2& state);
};

struct GameAxisMapping {
    int x = -1, y = -1, z = -1;
    bool hat = false;
};

class Win32GameController : public kvl::ScriptReference<Win32GameController, InputController> {
public:
    static constexpr uint32_t TYPE_ID = 0x09A9BC04;
    static constexpr const char* TYPE_NAME = "Win32GameController";
    static void register_script_methods(kvl::script::ClassBinding<Win32GameController>& binding);

    Win32GameController(dinput::IDirectInput8A* direct_input, const winapi::GUID& instance);
    ~Win32GameController() override;

    std::string type() const override { return "win32_game_controller"; }
    std::string name() const override { return _device_name.empty() ? type() : _device_name; }
    void update() override;
    void set_cooperative_level() override;

    bool ok() const { return _ok; }
    const GameObjectInfo* object(int offset) const;

private:
    void read_buttons();
    void read_objects();
    void make_axes();
    void add_axis(const char* name, int x, int y, int z, bool hat = false);
    bool has_object(int offset) const { return _objects.count(offset) != 0; }
    // The offset when the device has that object, else -1.
    int present(int offset) const { return has_object(offset) ? offset : -1; }
    float object_value(int offset) const;

    dinput::IDirectInputDevice8A* _device = nullptr;
    std::vector<GameAxisMapping> _axis_map;
    std::map<int, GameObjectInfo> _objects;
    bool _ok = false;
    std::string _device_name;
    int _button_count = 0;
    int _axis_count = 0;
    std::vector<int> _button_offsets;
};
