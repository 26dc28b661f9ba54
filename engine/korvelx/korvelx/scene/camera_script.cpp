// The script methods of "Camera": Object3D's, with the rotation rows of the
// old axis convention in place of the node's, then the camera's settings,
// projection and view tests.
#include "korvelx/scene/camera.h"
#include "korvelx/scene/object3d_script_rows.h"

namespace kvl {

namespace camera_script {

using scene_script::rotation_at;
using scene_script::vector_at;

float number_at(lua_State* L, int index) { return static_cast<float>(lua_tonumber(L, index)); }

int local_rotation(lua_State* L, Camera& camera) { return script::push_rotation(L, camera.deprecated_local_rotation()); }
int rotation(lua_State* L, Camera& camera) { return script::push_rotation(L, camera.deprecated_rotation()); }
int set_local_rotation(lua_State* L, Camera& camera) {
    camera.deprecated_set_local_rotation(rotation_at(L, 2));
    return 0;
}
int set_rotation(lua_State* L, Camera& camera) {
    camera.deprecated_set_rotation(rotation_at(L, 2));
    return 0;
}

// A number reader and writer over a pair of members.
template <float (Camera::*Get)() const, void (Camera::*Set)(float)>
struct Number {
    static int get(lua_State* L, Camera& camera) { return script::push_number(L, (camera.*Get)()); }
    static int set(lua_State* L, Camera& camera) {
        (camera.*Set)(number_at(L, 2));
        return 0;
    }
};

int set_projection_type(lua_State* L, Camera& camera) {
    camera.set_projection_type(script::idstring_argument(L, 2));
    return 0;
}
int set_orthographic_screen(lua_State* L, Camera& camera) {
    camera.set_orthographic_screen(number_at(L, 2), number_at(L, 3), number_at(L, 4), number_at(L, 5));
    return 0;
}
int is_point_in_view(lua_State* L, Camera& camera) { return script::push_bool(L, camera.is_point_in_view(vector_at(L, 2))); }
int is_sphere_in_view(lua_State* L, Camera& camera) {
    return script::push_bool(L, camera.is_sphere_in_view(vector_at(L, 2), number_at(L, 3)));
}
int world_to_screen(lua_State* L, Camera& camera) { return script::push_vector3(L, camera.world_to_screen(vector_at(L, 2))); }
int screen_to_world(lua_State* L, Camera& camera) { return script::push_vector3(L, camera.screen_to_world(vector_at(L, 2))); }
// The colour comes as three numbers: red, green and blue.
int debug_draw_frustum(lua_State* L, Camera& camera) {
    const Vector3 color(number_at(L, 2), number_at(L, 3), number_at(L, 4));
    if (LineSink* lines = Camera::debug_lines())
        camera.debug_draw_frustum(*lines, color);
    return 0;
}

} // namespace camera_script

void Camera::register_script_methods(script::ClassBinding<Camera>& binding) {
    script::ClassBinding<Object3D> node(binding.state(), binding.table());
    Object3D::register_script_methods(node);

    namespace rows = camera_script;
    using scene_script::add_row;
    add_row<Camera, &rows::local_rotation>(binding, "local_rotation", scene_script::READER);
    add_row<Camera, &rows::rotation>(binding, "rotation", scene_script::READER);
    add_row<Camera, &rows::set_local_rotation>(binding, "set_local_rotation", scene_script::WRITER);
    add_row<Camera, &rows::set_rotation>(binding, "set_rotation", scene_script::WRITER);
    using TargetDistance = rows::Number<&Camera::target_distance, &Camera::set_target_distance>;
    using Fov = rows::Number<&Camera::fov, &Camera::set_fov>;
    using Near = rows::Number<&Camera::near_range, &Camera::set_near_range>;
    using Far = rows::Number<&Camera::far_range, &Camera::set_far_range>;
    using Aspect = rows::Number<&Camera::aspect_ratio, &Camera::set_aspect_ratio>;
    using Width = rows::Number<&Camera::width_multiplier, &Camera::set_width_multiplier>;
    add_row<Camera, &TargetDistance::get>(binding, "target_dist");
    add_row<Camera, &TargetDistance::set>(binding, "set_target_dist");
    add_row<Camera, &Fov::get>(binding, "fov");
    add_row<Camera, &Fov::set>(binding, "set_fov");
    add_row<Camera, &Near::get>(binding, "near_range");
    add_row<Camera, &Near::set>(binding, "set_near_range");
    add_row<Camera, &Far::get>(binding, "far_range");
    add_row<Camera, &Far::set>(binding, "set_far_range");
    add_row<Camera, &Aspect::get>(binding, "aspect_ratio");
    add_row<Camera, &Aspect::set>(binding, "set_aspect_ratio");
    add_row<Camera, &Width::get>(binding, "width_multiplier");
    add_row<Camera, &Width::set>(binding, "set_width_multiplier");
    add_row<Camera, &rows::set_projection_type>(binding, "set_projection_type");
    add_row<Camera, &rows::set_orthographic_screen>(binding, "set_orthographic_screen");
    add_row<Camera, &rows::is_point_in_view>(binding, "is_point_in_view");
    add_row<Camera, &rows::is_sphere_in_view>(binding, "is_sphere_in_view");
    add_row<Camera, &rows::world_to_screen>(binding, "world_to_screen");
    add_row<Camera, &rows::screen_to_world>(binding, "screen_to_world");
    add_row<Camera, &rows::debug_draw_frustum>(binding, "debug_draw_frustum");
}

} // namespace kvl
