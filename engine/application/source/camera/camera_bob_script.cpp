// The script class "CameraShakeMixer", reached through a director's "shaker".
#include "camera/camera_bob.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/utility/timers/timer.h"

#include <string>

namespace {
namespace camera_bob_stubs {

// play(name [, amplitude [, frequency [, offset]]]): an argument the stack
// reaches counts, so an explicit nil reads as 0.
int play(lua_State* L) {
    CameraShakeMixer& mixer = *kvl::script::stub_object<CameraShakeMixer>(L, "play");
    const int top = lua_gettop(L);
    auto optional = [&](int index, float absent) {
        return top >= index ? static_cast<float>(lua_tonumber(L, index)) : absent;
    };
    const std::string name = kvl::script::string_at(L, 2);
    const float amplitude = optional(3, 1.0f);
    const float frequency = optional(4, 1.0f);
    const float offset = optional(5, 0.0f);
    return kvl::script::push_number(L, static_cast<float>(mixer.play(name, amplitude, frequency, offset)));
}

} // namespace camera_bob_stubs
} // namespace

void CameraShakeMixer::register_script_methods(kvl::script::ClassBinding<CameraShakeMixer>& binding) {
    binding.function("play", kvl::lua_guarded<camera_bob_stubs::play>);
    binding.method<&CameraShakeMixer::is_playing>("is_playing");
    binding.method<&CameraShakeMixer::stop>("stop");
    binding.method<&CameraShakeMixer::stop_immediately>("stop_immediately");
    binding.method<&CameraShakeMixer::stop_all>("stop_all");
    binding.method<&CameraShakeMixer::set_parameter>("set_parameter");
    binding.method<&CameraShakeMixer::set_parameter_soft>("set_parameter_soft");
    binding.method<&CameraShakeMixer::set_parameter_ramp>("set_parameter_ramp");
    binding.method<&CameraShakeMixer::get_parameter>("get_parameter");
    binding.property<&CameraShakeMixer::timer>("timer");
    binding.property_writer<&CameraShakeMixer::set_timer>("set_timer");
}
