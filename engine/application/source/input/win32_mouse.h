#pragma once
// The system mouse: eight buttons, two wheel buttons without edges and one
// axis of smoothed, scaled movement and the wheel; in deviceless mode it
// reads the game window's mouse instead.
#include "input/input_controller.h"

#include "platform/input/dinput.h"

// Lets small movements trickle out over frames while large ones pass at once.
struct MouseFilter {
    float remainder = 0.0f;
    float smoothing = 3.0f;
    float output = 0.0f;

    void update(float movement, float frame_time);
};

class Win32Mouse : public kvl::ScriptReference<Win32Mouse, InputController> {
public:
    static constexpr uint32_t TYPE_ID = 0xF19538B7;
    static constexpr const char* TYPE_NAME = "Win32Mouse";
    static void register_script_methods(kvl::script::ClassBinding<Win32Mouse>& binding);

    explicit Win32Mouse(dinput::IDirectInput8A* direct_input);
    ~Win32Mouse() override;

    std::string type() const override { return "win32_mouse"; }
    std::string name() const override { return _name; }
    void update() override;
    void acquire() override;
    void unacquire() override;
    void set_cooperative_level() override;

    kvl::Vector3 scale() const { return _scale; }
    void set_scale(const kvl::Vector3& scale) { _scale = scale; }
    void set_smoothing(float smoothing) {
        _x_filter.smoothing = smoothing;
        _y_filter.smoothing = smoothing;
    }
    void set_deviceless(bool deviceless);
    bool deviceless() const { return _deviceless; }

private:
    // Every button 0 and the axis at rest, without the base step.
    void rest();

    dinput::IDirectInputDevice8A* _device = nullptr;
    kvl::Vector3 _scale{1.0f, 1.0f, 1.0f};
    bool _deviceless = false;
    MouseFilter _x_filter, _y_filter;
    std::string _name;
};
