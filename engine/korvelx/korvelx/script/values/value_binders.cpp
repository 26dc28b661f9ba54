#include "korvelx/script/values/value_binders.h"

#include "korvelx/script/binding/stack_guard.h"
#include "korvelx/script/values/color_script.h"
#include "korvelx/script/values/polar_script.h"
#include "korvelx/script/values/rotation_script.h"
#include "korvelx/script/values/vector3_script.h"

namespace kvl::script {

void bind_value_classes(lua_State* L) {
    const StackGuard guard(L);
    ScriptVector3::bind(L);
    ScriptGQuat::bind(L);
    ScriptPolar::bind(L);
    ScriptColor::bind(L);
    register_mvector3_library(L);
    register_mrotation_library(L);
}

} // namespace kvl::script
