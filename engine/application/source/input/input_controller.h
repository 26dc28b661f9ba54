#pragma once
// The one interface the game reads input through: numbered, named buttons
// with edges and three-component axes, the frame's down, pressed and
// released lists, and script triggers on a button's press or release.
// Devices and virtual controllers derive from it; the input manager owns them.
#include "input/input_button.h"
#include "input/trigger_pool.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/script/binding/script_reference.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class InputController : public kvl::ScriptReference<InputController> {
public:
    static constexpr uint32_t TYPE_ID = 0x9BBF3737;
    static constexpr const char* TYPE_NAME = "InputController";
    static void register_script_methods(kvl::script::ClassBinding<InputController>& binding);
    // The "InputController" methods, set in a derived class's table too.
    static void set_controller_methods(lua_State* L, int table);

    InputController() = default;
    ~InputController() override = default;
    InputController(const InputController&) = delete;
    InputController& operator=(const InputController&) = delete;

    virtual void silence() {}
    virtual std::string type() const = 0;
    virtual std::string name() const = 0;
    virtual bool connected() const { return true; }
    virtual void set_enabled(bool enabled);
    // The kind reads its device, then runs the base step.
    virtual void update() { base_step(); }
    virtual void fire_triggers();
    virtual void stop() {}
    virtual void reset();
    int num_buttons() const { return static_cast<int>(_buttons.size()); }
    // The index must be in range (a failed check otherwise).
    InputButton& button(int index);
    const InputButton& button(int index) const;
    int num_axes() const { return static_cast<int>(_axes.size()); }
    InputAxis& axis(int index);
    const InputAxis& axis(int index) const;
    std::string system_button_name(int index) const { return button_name(index).to_string(); }
    // The axis name, a blank and x, y or z; the component must be 0 to 2.
    std::string system_axis_name(int index, int component) const;
    virtual void controller_destroyed(InputController*) {}
    virtual void acquire() {}
    virtual void unacquire() {}
    virtual void set_cooperative_level() {}

    bool enabled() const { return _enabled; }
    bool has_button(int index) const { return index >= 0 && index < num_buttons(); }
    bool has_axis(int index) const { return index >= 0 && index < num_axes(); }
    bool has_button(kvl::idstring name) const { return _button_index.count(name) != 0; }
    bool has_axis(kvl::idstring name) const { return _axis_index.count(name) != 0; }
    int button_index(kvl::idstring name) const;
    int axis_index(kvl::idstring name) const;
    kvl::idstring button_name(int index) const;
    kvl::idstring axis_name(int index) const;
    void name_button(int index, kvl::idstring name);
    void name_axis(int index, kvl::idstring name);

    int32_t add_trigger(int button, const kvl::ScriptRef& function, bool on_press);
    void remove_trigger(int32_t id) { _triggers.remove(id); }
    void clear_triggers();
    const TriggerPool& triggers() const { return _triggers; }

    bool any_down() const { return _any_down; }
    const std::vector<int>& down_list() const { return _down_list; }
    const std::vector<int>& pressed_list() const { return _pressed_list; }
    const std::vector<int>& released_list() const { return _released_list; }

    // The frame bracket every update and reset uses.
    void begin_frame();
    void end_frame();

protected:
    // The recorder's playback hook, then the triggers whose edge came.
    void base_step();
    // Appends default buttons or axes.
    void add_buttons(int count);
    void add_axes(int count);
    std::vector<InputButton>& buttons() { return _buttons; }
    std::vector<InputAxis>& axes() { return _axes; }

private:
    std::vector<InputAxis> _axes;
    std::vector<InputButton> _buttons;
    bool _enabled = true;
    std::map<kvl::idstring, int> _button_index;
    std::map<int, kvl::idstring> _button_name;
    std::map<kvl::idstring, int> _axis_index;
    std::map<int, kvl::idstring> _axis_name;
    std::vector<uint32_t> _down_bits, _pressed_bits, _released_bits;
    std::vector<int> _down_list, _pressed_list, _released_list;
    bool _any_down = false;
    TriggerPool _triggers;
    std::vector<int32_t> _fired;
};
