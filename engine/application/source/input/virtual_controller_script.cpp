// The script class "VirtualController": the controller methods and its own.
#include "input/virtual_controller.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/lua_boundary.h"

namespace {
namespace virtual_stubs {

VirtualController& self(lua_State* L, const char* method) {
    return *kvl::script::stub_object<VirtualController>(L, method);
}

int add_button(lua_State* L) {
    VirtualController& controller = self(L, "add_button");
    lua_pushnumber(L, static_cast<lua_Number>(controller.add_button(kvl::script::idstring_argument(L, 2))));
    return 1;
}

int add_axis(lua_State* L) {
    VirtualController& controller = self(L, "add_axis");
    lua_pushnumber(L, static_cast<lua_Number>(controller.add_axis(kvl::script::idstring_argument(L, 2))));
    return 1;
}

int clear_connections(lua_State* L) {
    self(L, "clear_connections").clear_connections();
    return 0;
}

// connect(source, source_name, destination_name) or connect(source, tokens...)
int connect(lua_State* L) {
    VirtualController& controller = self(L, "connect");
    InputController* source = kvl::script::reference_cast<InputController>(L, 2);
    const int further = lua_gettop(L) - 2;
    if (further == 2) {
        controller.connect_names(source, kvl::script::idstring_argument(L, 3), kvl::script::idstring_argument(L, 4));
        return 0;
    }
    std::vector<ConnectToken> tokens;
    for (int index = 3; index <= lua_gettop(L); ++index) {
        ConnectToken token;
        if (lua_type(L, index) == LUA_TSTRING) {
            token.kind = ConnectToken::Kind::text;
            token.text = lua_tostring(L, index);
        } else if (lua_type(L, index) == LUA_TNUMBER) {
            token.kind = ConnectToken::Kind::number;
            token.number = static_cast<float>(lua_tonumber(L, index));
        }
        tokens.push_back(std::move(token));
    }
    controller.connect_tokens(source, tokens);
    return 0;
}

} // namespace virtual_stubs
} // namespace

void VirtualController::register_script_methods(kvl::script::ClassBinding<VirtualController>& binding) {
    InputController::set_controller_methods(binding.state(), binding.table());
    binding.function("add_button", kvl::lua_guarded<virtual_stubs::add_button>);
    binding.function("add_axis", kvl::lua_guarded<virtual_stubs::add_axis>);
    binding.function("clear_connections", kvl::lua_guarded<virtual_stubs::clear_connections>);
    binding.function("connect", kvl::lua_guarded<virtual_stubs::connect>);
}
