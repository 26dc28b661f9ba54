// The script methods of "Object3D". Every row takes the node from argument 1
// (a dead or foreign one raises a script error naming the class and the
// method); a node argument that is dead or of another class reads as absent.
#include "korvelx/scene/object3d.h"
#include "korvelx/scene/object3d_script_rows.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/binding/reference_class.h"
#include "korvelx/script/classes/script_oobb.h"
#include "korvelx/script/values/rotation_script.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/maths/nice.h"
#include "korvelx/utility/maths/oobb.h"

#include "lua.h"

#include <cstring>

namespace kvl {

OOBB Object3D::oobb() const {
    const BoundingVolume& bv = bounding_volume();
    OOBB box;
    box.set_from_box(bv.min, bv.max, _world);
    return box;
}

void Object3D::print_tree(int depth) const {
    std::string line;
    for (int i = 0; i < depth; ++i)
        line += "|  ";
    line += "+ ";
    line += name().to_string();
    log_inf << line + "\n";
    for (const Object3D* child : _children)
        child->print_tree(depth + 1);
}

namespace scene_script {

void append_row_name(lua_State* L, int table, const char* list, const char* name) {
    lua_getfield(L, table, list);
    // A class that replaces a base row keeps one entry for the name.
    for (int i = 1; i <= static_cast<int>(lua_objlen(L, -1)); ++i) {
        lua_rawgeti(L, -1, i);
        const bool listed = lua_isstring(L, -1) && std::strcmp(lua_tostring(L, -1), name) == 0;
        lua_pop(L, 1);
        if (listed) {
            lua_pop(L, 1);
            return;
        }
    }
    lua_pushstring(L, name);
    lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
    lua_pop(L, 1);
}

} // namespace scene_script

namespace object3d_script {

using scene_script::push_node;
using scene_script::rotation_at;
using scene_script::vector_at;

int name(lua_State* L, Object3D& node) { return script::push_text(L, node.name().to_string()); }
int parent(lua_State* L, Object3D& node) { return push_node(L, node.parent()); }
int local_position(lua_State* L, Object3D& node) { return script::push_vector3(L, node.local_position()); }
int position(lua_State* L, Object3D& node) { return script::push_vector3(L, node.position()); }
int local_rotation(lua_State* L, Object3D& node) { return script::push_rotation(L, node.local_rotation()); }
int rotation(lua_State* L, Object3D& node) { return script::push_rotation(L, node.rotation()); }
int visibility(lua_State* L, Object3D& node) { return script::push_bool(L, node.visibility()); }

// The receiver's class and the method, as a refusal names the call.
std::string node_call(lua_State* L, const char* method) {
    lua_getfield(L, 1, "type_name");
    const std::string type = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "Object3D";
    lua_pop(L, 1);
    return type + ":" + method;
}

// A place or a turn must be finite: the node's world matrix, and whatever
// reads it (culling, bodies, cameras), would carry the NaN or the infinity.
Vector3 finite_place(lua_State* L, const char* method) {
    const Vector3 value = vector_at(L, 2);
    if (!nice(value))
        script::finite_vector(L, 2, node_call(L, method).c_str(), "position");
    return value;
}
GQuat finite_turn(lua_State* L, const char* method) {
    const GQuat value = rotation_at(L, 2);
    if (!nice(value.x) || !nice(value.y) || !nice(value.z) || !nice(value.w))
        script::finite_rotation(L, 2, node_call(L, method).c_str(), "rotation");
    return value;
}

int set_local_position(lua_State* L, Object3D& node) {
    node.set_local_position(finite_place(L, "set_local_position"));
    return 0;
}
int set_position(lua_State* L, Object3D& node) {
    node.set_position(finite_place(L, "set_position"));
    return 0;
}
int set_local_rotation(lua_State* L, Object3D& node) {
    node.set_local_rotation(finite_turn(L, "set_local_rotation"));
    return 0;
}
int set_rotation(lua_State* L, Object3D& node) {
    node.set_rotation(finite_turn(L, "set_rotation"));
    return 0;
}
int new_set_local_rotation(lua_State* L, Object3D& node) {
    node.set_local_rotation(finite_turn(L, "new_set_local_rotation"));
    return 0;
}
int new_set_rotation(lua_State* L, Object3D& node) {
    node.set_rotation(finite_turn(L, "new_set_rotation"));
    return 0;
}
int set_visibility(lua_State* L, Object3D& node) {
    node.set_visibility(lua_toboolean(L, 2));
    return 0;
}

int link(lua_State* L, Object3D& node) {
    node.link(script::reference_cast<Object3D>(L, 2));
    return 0;
}
int unlink(lua_State*, Object3D& node) {
    node.unlink();
    return 0;
}
int print_tree(lua_State*, Object3D& node) {
    node.print_tree();
    return 0;
}
int root(lua_State* L, Object3D& node) { return push_node(L, node.root()); }

int children(lua_State* L, Object3D& node) {
    const std::vector<Object3D*>& list = node.children();
    lua_createtable(L, static_cast<int>(list.size()), 0);
    for (size_t i = 0; i < list.size(); ++i) {
        push_node(L, list[i]);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

int inside_bv(lua_State* L, Object3D& node) { return script::push_bool(L, node.inside_bv(vector_at(L, 2))); }
int inside_oobb(lua_State* L, Object3D& node) { return script::push_bool(L, node.inside_oobb(vector_at(L, 2))); }
int inside_bs(lua_State* L, Object3D& node) { return script::push_bool(L, node.inside_bs(vector_at(L, 2))); }

int to_local(lua_State* L, Object3D& node) {
    if (script::is_value<ScriptGQuat>(L, 2))
        return script::push_rotation(L, node.to_local(rotation_at(L, 2)));
    return script::push_vector3(L, node.to_local(vector_at(L, 2)));
}
int to_world(lua_State* L, Object3D& node) {
    if (script::is_value<ScriptGQuat>(L, 2))
        return script::push_rotation(L, node.to_world(rotation_at(L, 2)));
    return script::push_vector3(L, node.to_world(vector_at(L, 2)));
}

int oobb(lua_State* L, Object3D& node) {
    // The script handle owns the new box.
    (new ScriptOOBB(node.oobb()))->push(L);
    return 1;
}

int distance_to_bounding_volume(lua_State* L, Object3D& node) {
    return script::push_number(L, node.distance_to_bounding_volume(vector_at(L, 2)));
}

int bounding_quad_on_plane(lua_State* L, Object3D& node) {
    const std::array<Vector3, 4> quad = node.oobb().quad_on_plane(vector_at(L, 2));
    lua_createtable(L, 4, 0);
    for (int i = 0; i < 4; ++i) {
        script::push_vector3(L, quad[static_cast<size_t>(i)]);
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

} // namespace object3d_script

void Object3D::register_script_methods(script::ClassBinding<Object3D>& binding) {
    namespace rows = object3d_script;
    scene_script::add_row<Object3D, &rows::name>(binding, "name", scene_script::READER);
    scene_script::add_row<Object3D, &rows::parent>(binding, "parent", scene_script::READER);
    scene_script::add_row<Object3D, &rows::local_position>(binding, "local_position", scene_script::READER);
    scene_script::add_row<Object3D, &rows::set_local_position>(binding, "set_local_position", scene_script::WRITER);
    scene_script::add_row<Object3D, &rows::position>(binding, "position", scene_script::READER);
    scene_script::add_row<Object3D, &rows::set_position>(binding, "set_position", scene_script::WRITER);
    scene_script::add_row<Object3D, &rows::local_rotation>(binding, "local_rotation", scene_script::READER);
    scene_script::add_row<Object3D, &rows::set_local_rotation>(binding, "set_local_rotation", scene_script::WRITER);
    scene_script::add_row<Object3D, &rows::rotation>(binding, "rotation", scene_script::READER);
    scene_script::add_row<Object3D, &rows::set_rotation>(binding, "set_rotation", scene_script::WRITER);
    scene_script::add_row<Object3D, &rows::local_rotation>(binding, "new_local_rotation", scene_script::READER);
    scene_script::add_row<Object3D, &rows::new_set_local_rotation>(binding, "new_set_local_rotation", scene_script::WRITER);
    scene_script::add_row<Object3D, &rows::rotation>(binding, "new_rotation", scene_script::READER);
    scene_script::add_row<Object3D, &rows::new_set_rotation>(binding, "new_set_rotation", scene_script::WRITER);
    scene_script::add_row<Object3D, &rows::link>(binding, "link");
    scene_script::add_row<Object3D, &rows::unlink>(binding, "unlink");
    scene_script::add_row<Object3D, &rows::print_tree>(binding, "print_tree");
    scene_script::add_row<Object3D, &rows::root>(binding, "root");
    scene_script::add_row<Object3D, &rows::children>(binding, "children");
    scene_script::add_row<Object3D, &rows::inside_bv>(binding, "inside_bv");
    scene_script::add_row<Object3D, &rows::inside_oobb>(binding, "inside_oobb");
    scene_script::add_row<Object3D, &rows::inside_bs>(binding, "inside_bs");
    scene_script::add_row<Object3D, &rows::visibility>(binding, "visibility", scene_script::READER);
    scene_script::add_row<Object3D, &rows::set_visibility>(binding, "set_visibility", scene_script::WRITER);
    scene_script::add_row<Object3D, &rows::to_local>(binding, "to_local");
    scene_script::add_row<Object3D, &rows::to_world>(binding, "to_world");
    scene_script::add_row<Object3D, &rows::oobb>(binding, "oobb");
    scene_script::add_row<Object3D, &rows::distance_to_bounding_volume>(binding, "distance_to_bounding_volume");
    scene_script::add_row<Object3D, &rows::bounding_quad_on_plane>(binding, "bounding_quad_on_plane");
}

} // namespace kvl
