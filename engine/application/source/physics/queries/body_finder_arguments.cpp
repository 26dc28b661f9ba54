// The script form of a body search: an optional unit to leave out, option
// words, the volume word with its arguments, then the slots.
#include "physics/queries/body_finder.h"

#include "world/unit.h"

#include "korvelx/scene/camera.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"

#include <string>

namespace {

kvl::Vector3 finder_vector_at(lua_State* L, int index) {
    return kvl::script::values::value_copy_of<kvl::ScriptVector3>(L, index);
}

float finder_number_at(lua_State* L, int index) { return static_cast<float>(lua_tonumber(L, index)); }

std::string finder_word_at(lua_State* L, int index) {
    const char* text = lua_type(L, index) == LUA_TSTRING ? lua_tostring(L, index) : nullptr;
    return text ? text : std::string();
}

} // namespace

void BodyFinder::intersect(lua_State* L, int i, int last) {
    if (i <= last) {
        if (Unit* unit = kvl::script::reference_cast<Unit>(L, i)) {
            _ignore_unit = unit;
            ++i;
        }
    }
    std::string word = finder_word_at(L, i++);
    for (;;) {
        if (word == "intersect")
            _intersect = true;
        else if (word == "disabled")
            _include_disabled = true;
        else if (word == "force_physics")
            _force_physics = true;
        else if (word == "force_slot")
            _force_slot = true;
        else
            break;
        word = finder_word_at(L, i++);
    }
    if (word == "sphere") {
        set_sphere(finder_vector_at(L, i), finder_number_at(L, i + 1));
        i += 2;
    } else if (word == "cone" || word == "cylinder" || word == "capsule") {
        const kvl::Vector3 a = finder_vector_at(L, i);
        const kvl::Vector3 b = finder_vector_at(L, i + 1);
        const float r = finder_number_at(L, i + 2);
        i += 3;
        if (word == "cone")
            set_cone(a, b, r);
        else if (word == "cylinder")
            set_cylinder(a, b, r);
        else
            set_capsule(a, b, r);
    } else if (word == "aabb") {
        set_aabb(finder_vector_at(L, i), finder_vector_at(L, i + 1));
        i += 2;
    } else if (word == "obb") {
        kvl::Matrix4 transform = kvl::Matrix4::identity();
        kvl::Vector3 half;
        for (int axis = 0; axis < 3; ++axis) {
            const kvl::Vector3 v = finder_vector_at(L, i + 1 + axis);
            transform.set_row(axis, kvl::normalized_or_zero(v));
            half[axis] = v.length();
        }
        transform.set_row(3, finder_vector_at(L, i));
        set_box(transform, half);
        i += 4;
    } else if (word == "object") {
        if (const kvl::Object3D* object = kvl::script::reference_cast<kvl::Object3D>(L, i))
            set_object(*object);
        i += 1;
    } else if (word == "unit") {
        if (const Unit* unit = kvl::script::reference_cast<Unit>(L, i))
            set_unit(*unit);
        i += 1;
    } else if (word == "camera_cone") {
        if (const kvl::Camera* camera = kvl::script::reference_cast<kvl::Camera>(L, i))
            set_camera_cone(*camera, finder_vector_at(L, i + 1), finder_number_at(L, i + 2),
                            finder_number_at(L, i + 3));
        i += 4;
    } else if (word == "camera_frustum") {
        if (const kvl::Camera* camera = kvl::script::reference_cast<kvl::Camera>(L, i))
            set_camera_frustum(*camera, finder_vector_at(L, i + 1), finder_vector_at(L, i + 2),
                               finder_number_at(L, i + 3));
        i += 4;
    } else if (word == "all") {
        _kind = FINDER_ALL;
    } else {
        // An unknown word finds nothing.
        return;
    }
    _slot_mask = SlotMask::from_script_arguments(L, i, last);
}
