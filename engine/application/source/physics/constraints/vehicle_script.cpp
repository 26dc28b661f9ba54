// The script class "Vehicle": controls and readings; the first argument is
// the vehicle.
#include "physics/constraints/vehicle.h"

#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/utility/log.h"

#include "lauxlib.h"

namespace {
namespace vehicle_stubs {

Vehicle& self(lua_State* L, const char* method) { return *kvl::script::stub_object<Vehicle>(L, method); }

// A control takes a finite number: a NaN would reach every wheel's torque
// and from there the chassis.
template <void (Vehicle::*set)(float)>
int control(lua_State* L, const char* method, const char* call) {
    Vehicle& vehicle = self(L, method);
    (vehicle.*set)(kvl::script::finite_number(L, 2, call, method));
    return 0;
}
int turn(lua_State* L) { return control<&Vehicle::set_turn>(L, "turn", "Vehicle:turn"); }
int gas(lua_State* L) { return control<&Vehicle::set_gas>(L, "gas", "Vehicle:gas"); }
int brake(lua_State* L) { return control<&Vehicle::set_brake>(L, "brake", "Vehicle:brake"); }
int handbrake(lua_State* L) { return control<&Vehicle::set_handbrake>(L, "handbrake", "Vehicle:handbrake"); }
int gear_ratio(lua_State* L) { return control<&Vehicle::set_gear_ratio>(L, "gear_ratio", "Vehicle:gear_ratio"); }

// set_wheel_radius(index from 0, radius in cm); the wheel model divides by
// the radius, so it must be above 0.
int set_wheel_radius(lua_State* L) {
    Vehicle& vehicle = self(L, "set_wheel_radius");
    const lua_Integer index = luaL_checkinteger(L, 2);
    if (index < 0 || static_cast<size_t>(index) >= vehicle.num_wheels())
        luaL_argerror(L, 2, "no such wheel");
    vehicle.set_wheel_radius(static_cast<size_t>(index),
                             kvl::script::number_above(L, 3, "Vehicle:set_wheel_radius", "radius", 0.0f));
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
    binding.function("turn", kvl::lua_guarded<vehicle_stubs::turn>);
    binding.function("gas", kvl::lua_guarded<vehicle_stubs::gas>);
    binding.function("brake", kvl::lua_guarded<vehicle_stubs::brake>);
    binding.function("handbrake", kvl::lua_guarded<vehicle_stubs::handbrake>);
    binding.function("gear_ratio", kvl::lua_guarded<vehicle_stubs::gear_ratio>);
    binding.method<&Vehicle::rpm>("rpm");
    binding.method<&Vehicle::kmph>("kmph");
    binding.method<&Vehicle::mph>("mph");
    binding.method<&Vehicle::reversing>("reversing");
    binding.method<&Vehicle::flight_time>("flight_time");
    binding.method<&Vehicle::ground_time>("ground_time");
    binding.function("set_wheel_radius", kvl::lua_guarded<vehicle_stubs::set_wheel_radius>);
    binding.function("drive", kvl::lua_guarded<vehicle_stubs::drive>);
}
