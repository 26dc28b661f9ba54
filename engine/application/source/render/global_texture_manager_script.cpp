// The script class "GlobalTextureManager": "set_texture".
#include "global_texture_manager.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/lua_boundary.h"

namespace {
namespace global_texture_stubs {

// set_texture(name, wrapper): anything but a live wrapper takes the name away.
int set_texture(lua_State* L) {
    GlobalTextureManager& manager = *kvl::script::stub_object<GlobalTextureManager>(L, "set_texture");
    manager.set(kvl::script::idstring_argument(L, 2), kvl::TextureWrapper::at(L, 3));
    return 0;
}

} // namespace global_texture_stubs
} // namespace

void GlobalTextureManager::register_script_methods(kvl::script::ClassBinding<GlobalTextureManager>& binding) {
    binding.function("set_texture", kvl::lua_guarded<global_texture_stubs::set_texture>);
}
