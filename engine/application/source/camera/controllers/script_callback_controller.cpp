#include "camera/controllers/script_callback_controller.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/stack_guard.h"
#include "korvelx/script/binding/var.h"
#include "korvelx/script/binding/variant.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/script_state.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/maths/gquat.h"

namespace target_camera {

kvl::Vector3 ScriptCallbackController::apply(const kvl::Vector3& current, float dt) {
    if (callback.empty() || !callback.can_deref())
        return current;
    lua_State* L = callback.state();
    kvl::Vector3 result = current;
    kvl::script::with_stack_restored(L, [&] {
        lua_checkstack(L, 8);
        lua_pushcfunction(L, kvl::LuaInterpreter::report_error);
        const int reporter = lua_gettop(L);
        callback.deref(L);
        kvl::script::push_vector3(L, current);
        kvl::script::push_vector3(L, reference().translation());
        kvl::script::push_rotation(L, kvl::GQuat::from_matrix(reference()));
        lua_pushnumber(L, dt);
        const kvl::script::Stack results = kvl::script::State(L).call(reporter, lua_gettop(L));
        if (results.num_values() > 0 && kvl::script::is_value<kvl::ScriptVector3>(L, results.first()))
            result = kvl::script::values::value_copy_of<kvl::ScriptVector3>(L, results.first());
    });
    return result;
}

void ScriptCallbackController::set_parameter(kvl::idstring parameter, lua_State* L, int index) {
    static const kvl::idstring CALLBACK("callback");
    if (parameter != CALLBACK)
        return;
    callback.release();
    callback = kvl::ScriptRef(L, index);
}

kvl::Variant ScriptCallbackController::get_parameter(kvl::idstring parameter) const {
    static const kvl::idstring CALLBACK("callback");
    if (parameter != CALLBACK || callback.empty() || !callback.can_deref())
        return kvl::Variant();
    lua_State* L = callback.state();
    const kvl::script::StackGuard guard(L);
    callback.deref(L);
    return kvl::Variant(L, -1);
}

} // namespace target_camera
