// The script class "InputRecorder", the script global of that name.
#include "input/input_controller.h"
#include "input/input_recorder.h"
#include "world/unit.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/lua_boundary.h"

#include "lauxlib.h"

namespace {
namespace recorder_stubs {

InputRecorder& self(lua_State* L, const char* method) { return *kvl::script::stub_object<InputRecorder>(L, method); }

// The controllers table as a sequence; null for an entry that is no live controller.
std::vector<InputController*> recorder_controllers(lua_State* L, int index) {
    std::vector<InputController*> controllers;
    if (!lua_istable(L, index)) return controllers;
    const int count = static_cast<int>(lua_objlen(L, index));
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, index, i);
        controllers.push_back(kvl::script::reference_cast<InputController>(L, lua_gettop(L)));
        lua_pop(L, 1);
    }
    return controllers;
}

struct RecorderArguments {
    std::string path;
    Unit* unit = nullptr;
    std::string extension;
    std::string function;
    std::vector<InputController*> controllers;
};

RecorderArguments recorder_arguments(lua_State* L) {
    RecorderArguments arguments;
    arguments.path = kvl::script::string_at(L, 2);
    arguments.unit = kvl::script::reference_cast<Unit>(L, 3);
    arguments.extension = kvl::script::string_at(L, 4);
    arguments.function = kvl::script::string_at(L, 5);
    arguments.controllers = recorder_controllers(L, 6);
    return arguments;
}

int start_recording(lua_State* L) {
    InputRecorder& recorder = self(L, "start_recording");
    const RecorderArguments a = recorder_arguments(L);
    recorder.start_recording(a.path, a.unit, a.extension, a.function, a.controllers);
    return 0;
}

int stop_recording(lua_State* L) {
    self(L, "stop_recording").stop_recording();
    return 0;
}

int start_playback(lua_State* L) {
    InputRecorder& recorder = self(L, "start_playback");
    const RecorderArguments a = recorder_arguments(L);
    recorder.start_playback(a.path, a.unit, a.extension, a.function, a.controllers);
    return 0;
}

int stop_playback(lua_State* L) {
    self(L, "stop_playback").stop_playback();
    return 0;
}

// keep_live(controller, button name): a mistake is the script's error.
int keep_live(lua_State* L) {
    InputRecorder& recorder = self(L, "keep_live");
    InputController* controller = kvl::script::reference_cast<InputController>(L, 2);
    if (!controller) return luaL_error(L, "[InputRecorder:keep_live] the first argument is no live controller");
    const std::string name = kvl::script::string_at(L, 3);
    const kvl::idstring id(name.c_str());
    const int button = controller->has_button(id) ? controller->button_index(id) : -1;
    if (button < 0)
        return luaL_error(L, "[InputRecorder:keep_live] %s has no button %s", controller->type().c_str(),
                          name.c_str());
    recorder.keep_live(*controller, button);
    return 0;
}

} // namespace recorder_stubs
} // namespace

void InputRecorder::register_script_methods(kvl::script::ClassBinding<InputRecorder>& binding) {
    binding.function("start_recording", kvl::lua_guarded<recorder_stubs::start_recording>);
    binding.function("stop_recording", kvl::lua_guarded<recorder_stubs::stop_recording>);
    binding.function("start_playback", kvl::lua_guarded<recorder_stubs::start_playback>);
    binding.function("stop_playback", kvl::lua_guarded<recorder_stubs::stop_playback>);
    binding.function("keep_live", kvl::lua_guarded<recorder_stubs::keep_live>);
}
