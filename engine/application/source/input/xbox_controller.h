#pragma once
// One XInput pad slot: sixteen buttons, two sticks with XInput's dead zones,
// the d-pad as an axis and two rumble motors. A slot without a pad polls
// for one every 300 updates.
#include "input/input_controller.h"
#include "input/pad_rumble.h"

#include "platform/input/xinput.h"

class XboxController : public kvl::ScriptReference<XboxController, InputController> {
public:
    // Our own id: the class had none of its own.
    static constexpr uint32_t TYPE_ID = 0x5B0C7E11;
    static constexpr const char* TYPE_NAME = "XboxController";
    static void register_script_methods(kvl::script::ClassBinding<XboxController>& binding);
    static constexpr int POLL_INTERVAL = 300;

    explicit XboxController(int user_index);
    ~XboxController() override;

    std::string type() const override { return "xbox_controller"; }
    std::string name() const override;
    bool connected() const override { return _connected; }
    void update() override;
    void stop() override;
    void silence() override;

    int user_index() const { return _user_index; }
    PadRumble& rumble() { return _rumble; }

private:
    void read_state();
    void set_motors(float low, float high);

    xinput::XINPUT_STATE _state{};
    int _user_index = 0;
    bool _connected = true;
    PadRumble _rumble;
    int _poll_countdown = 0;
};
