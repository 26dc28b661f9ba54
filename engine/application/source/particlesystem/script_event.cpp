// The script class "ScriptEvent".
#include "particlesystem/script_event.h"

#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/values/rotation_script.h"
#include "korvelx/script/values/vector3_script.h"

namespace effects_tng {

namespace {
namespace script_event_stubs {

const ParticleEvent& self(lua_State* L, const char* method) {
    return kvl::script::stub_object<ScriptEvent>(L, method)->event();
}

int id(lua_State* L) {
    lua_pushinteger(L, self(L, "id").effect);
    return 1;
}

int name(lua_State* L) {
    const kvl::idstring event_name = self(L, "name").name;
    kvl::script::Stack results(L);
    results.push_idstring(event_name);
    return results.num_values();
}

int position(lua_State* L) {
    const ParticleEvent& event = self(L, "position");
    kvl::ScriptVector3 value(kvl::Vector3(event.position[0], event.position[1], event.position[2]));
    kvl::script::Stack results(L);
    results.push_object(&value);
    return results.num_values();
}

int rotation(lua_State* L) {
    const ParticleEvent& event = self(L, "rotation");
    kvl::ScriptGQuat value(kvl::GQuat(event.rotation[0], event.rotation[1], event.rotation[2], event.rotation[3]));
    kvl::script::Stack results(L);
    results.push_object(&value);
    return results.num_values();
}

} // namespace script_event_stubs
} // namespace

void ScriptEvent::register_script_methods(kvl::script::ClassBinding<ScriptEvent>& binding) {
    binding.function("id", kvl::lua_guarded<script_event_stubs::id>);
    binding.function("name", kvl::lua_guarded<script_event_stubs::name>);
    binding.function("position", kvl::lua_guarded<script_event_stubs::position>);
    binding.function("rotation", kvl::lua_guarded<script_event_stubs::rotation>);
}

} // namespace effects_tng
