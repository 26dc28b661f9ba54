// The script class "Vehicle": controls and readings; the first argument is
// the vehicle.
#include "physics/constraints/vehicle.h"

#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/utility/log.h"

#include "lauxlib.h"

namespace {
namespace vehicle_stubs {

Vehicle& self(lua_State* L, const char* method) { return *kvl::script::stub_object<Vehicle>(L, method); }

// set_wheel_radius(index from 0, radius in cm).
int set_wheel_radius(lua_State* L) {
    Vehicle& vehicle = self(L, "set_wheel_radius");
    const lua_Integer index = luaL_checkinteger(L, 2);
    if (index < 0 || static_cast<size_t>(index) >= vehicle.num_wheels())
        luaL_argerror(L, 2, "no such wheel");
    vehicle.set_wheel_radius(static_cast<size_t>(index), static_cast<float>(lua_tonumber(L, 3)));
    return 0;
}

int drive(lua_State* L) {
    self(L, "drive");
    kvl::log_wrn << "Vehicle::drive is deprecated" << std::endl;
    return 0;
}

} // namespace vehicle_stubs
} // namespace

void Vehicle::register_script_methods(kvl::script::ClassBinding<Vehicle>& binding) {
    binding.method<&Vehicle::set_turn>("turn");
    binding.method<&Vehicle::set_gas>("gas");
    binding.method<&Vehicle::set_brake>("brake");
    binding.method<&Vehicle::set_handbrake>("handbrake");
    binding.method<&Vehicle::set_gear_ratio>("gear_ratio");
    binding.method<&Vehicle::rpm>("rpm");
    binding.method<&Vehicle::kmph>("kmph");
    binding.method<&Vehicle::mph>("mph");
    binding.method<&Vehicle::reversing>("reversing");
    binding.method<&Vehicle::flight_time>("flight_time");
    binding.method<&Vehicle::ground_time>("ground_time");
    binding.function("set_wheel_radius", kvl::lua_guarded<vehicle_stubs::set_wheel_radius>);
    binding.function("drive", kvl::lua_guarded<vehicle_stubs::drive>);
}
