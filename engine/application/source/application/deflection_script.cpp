// The script methods of "Deflection": kept so older scripts run; the engine
// deflects nothing, so each takes any arguments and gives no result.
#include "utility_script_classes.h"

#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/lua_boundary.h"

namespace {
namespace deflection_stubs {

template <const char* Name>
int ignored(lua_State* L) {
    kvl::script::stub_object<DeflectionManager>(L, Name);
    return 0;
}

constexpr char add_name[] = "add";
constexpr char remove_name[] = "remove";
constexpr char set_g_distance_name[] = "set_g_distance";
constexpr char set_max_g_name[] = "set_max_g";
constexpr char set_position_name[] = "set_position";

} // namespace deflection_stubs
} // namespace

void DeflectionManager::register_script_methods(kvl::script::ClassBinding<DeflectionManager>& binding) {
    using namespace deflection_stubs;
    binding.function(add_name, kvl::lua_guarded<ignored<add_name>>);
    binding.function(remove_name, kvl::lua_guarded<ignored<remove_name>>);
    binding.function(set_g_distance_name, kvl::lua_guarded<ignored<set_g_distance_name>>);
    binding.function(set_max_g_name, kvl::lua_guarded<ignored<set_max_g_name>>);
    binding.function(set_position_name, kvl::lua_guarded<ignored<set_position_name>>);
}
