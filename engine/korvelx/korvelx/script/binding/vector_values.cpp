// Vector3 and Rotation values pushed by engine code: as results, stack
// slots and table elements.
#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/script_ref.h"
#include "korvelx/script/values/rotation_script.h"
#include "korvelx/script/values/vector3_script.h"

namespace kvl {

namespace script {

void Stack::push_vector3(const Vector3& value) {
    require_top();
    ScriptVector3(value).push(_state);
    advance();
}

void Stack::push_rotation(const GQuat& value) {
    require_top();
    ScriptGQuat(value).push(_state);
    advance();
}

int push_vector3(lua_State* L, const Vector3& value) {
    ScriptVector3(value).push(L);
    return 1;
}

int push_rotation(lua_State* L, const GQuat& value) {
    ScriptGQuat(value).push(L);
    return 1;
}

StackValue push_vector3_value(lua_State* L, const Vector3& value) {
    ScriptVector3(value).push(L);
    return StackValue(L, lua_gettop(L));
}

} // namespace script

ScriptRef::ScriptRef(lua_State* L, const std::vector<Vector3>& vectors) {
    build_table(L, [&] {
        for (const Vector3& vector : vectors)
            append_vector3(vector);
    });
}

void ScriptRef::append_vector3(const Vector3& value) {
    append_with([&](lua_State* L) { ScriptVector3(value).push(L); });
}

void ScriptRef::set_vector3(const char* name, const Vector3& value) {
    store_field(name, [&](lua_State* L) { ScriptVector3(value).push(L); });
}

} // namespace kvl
