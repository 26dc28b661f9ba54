// "non_penetration": a vertical cast to the wanted height, then a thick cast
// towards the wanted position; the camera stops indent in front of a hit.
#include "camera/controllers/collision_controllers.h"

#include "physics/physicssettings.h"

#include "korvelx/drawing/line_object3d.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/xml/xml_node.h"

namespace target_camera {

namespace non_penetration_detail {

constexpr uint32_t HIT_COLOUR = 0xFFFFFFFFu;
constexpr uint32_t CLEAR_COLOUR = 0xFF0000FFu;
constexpr const char* LABEL = "TargetCamera::NonPenetration";

const kvl::idstring& key(int which) {
    static const kvl::idstring keys[] = {kvl::idstring("indent"), kvl::idstring("extra_cast"),
                                         kvl::idstring("sphere_cast_radius"), kvl::idstring("source_height"),
                                         kvl::idstring("planar_cast"), kvl::idstring("ray_type_mask"),
                                         kvl::idstring("slots"), kvl::idstring("penetration_offset"),
                                         kvl::idstring("normal_offset")};
    return keys[which];
}
enum { INDENT, EXTRA_CAST, SPHERE_CAST_RADIUS, SOURCE_HEIGHT, PLANAR_CAST, RAY_TYPE_MASK, SLOTS, PENETRATION, NORMAL };

void prepare_query(RaycastQuery& query, NonPenetrationController& controller) {
    if (controller.ray_types_set && !controller.ray_types_resolved)
        if (PhysicsSettings* settings = PhysicsSettings::instance()) {
            settings->ray_type_masks(controller.ray_type_list, controller.ray_types, controller.excluded_ray_types);
            controller.ray_types_resolved = true;
        }
    query.slot_mask() = controller.slots;
    query._ray_types = controller.ray_types_set ? controller.ray_types : camera_ray_types();
    query._excluded_ray_types = controller.excluded_ray_types;
    query._label = LABEL;
}

} // namespace non_penetration_detail

void NonPenetrationController::configure(const kvl::XMLNode& node) {
    using namespace non_penetration_detail;
    Controller::configure(node);
    node.get_float_parameter(key(INDENT), indent);
    node.get_float_parameter(key(EXTRA_CAST), extra_cast);
    node.get_float_parameter(key(SPHERE_CAST_RADIUS), sphere_cast_radius);
    node.get_float_parameter(key(SOURCE_HEIGHT), source_height);
    node.get_bool_parameter(key(PLANAR_CAST), planar_cast);
    if (node.has_parameter(key(RAY_TYPE_MASK))) {
        ray_type_list = node.parameter_or_default(key(RAY_TYPE_MASK), std::string());
        ray_types_set = true;
        ray_types_resolved = false;
        ray_types = 0;
        excluded_ray_types = 0;
    }
    if (node.has_parameter(key(SLOTS)))
        slots = SlotMask::from_string(node.parameter_or_default(key(SLOTS), std::string()), SlotMaskWords{{0xFFFFFFFFu, 0xFFFFFFFFu}});
}

kvl::Vector3 NonPenetrationController::apply(const kvl::Vector3& current, float) {
    using namespace non_penetration_detail;
    const kvl::Vector3 wanted = current;
    kvl::Vector3 source = reference().translation() + kvl::Vector3(0.0f, 0.0f, source_height);
    vertical_line.shown = false;

    if (planar_cast) {
        RaycastQuery vertical;
        prepare_query(vertical, *this);
        const kvl::Vector3 level(source.x, source.y, wanted.z);
        const RaycastHit hit = vertical.cast(source, level);
        if (hit.hit) {
            vertical_line = {source, hit.position, HIT_COLOUR, true};
            source = hit.position;
        } else {
            vertical_line = {source, level, CLEAR_COLOUR, true};
            source.z = wanted.z;
        }
    }

    const kvl::Vector3 v = wanted - source;
    const float dist = v.length();
    const kvl::Vector3 u = dist != 0.0f ? v / dist : v;
    const float reach = extra_cast + indent + dist;

    RaycastQuery main;
    prepare_query(main, *this);
    main._sphere_cast_radius = sphere_cast_radius;
    const RaycastHit hit = main.cast(source, source + u * reach);
    float f = 1.0f;
    if (hit.hit) {
        f = hit.fraction;
        main_line = {source, hit.position, HIT_COLOUR, true};
    } else {
        main_line = {source, wanted, CLEAR_COLOUR, true};
    }

    const float a = f * reach - indent;
    const kvl::Vector3 result = dist < a ? wanted : source + u * a;
    penetration_offset = result - wanted;
    const kvl::Vector3 n = hit.hit ? hit.normal : kvl::Vector3();
    normal_offset = n * kvl::dot(penetration_offset, n);
    return result;
}

void NonPenetrationController::set_parameter(kvl::idstring parameter, lua_State* L, int index) {
    using namespace non_penetration_detail;
    if (parameter == key(INDENT))
        indent = parameter_number(L, index);
    else if (parameter == key(SPHERE_CAST_RADIUS))
        sphere_cast_radius = parameter_number(L, index);
    else if (parameter == key(EXTRA_CAST))
        extra_cast = parameter_number(L, index);
}

kvl::Variant NonPenetrationController::get_parameter(kvl::idstring parameter) const {
    using namespace non_penetration_detail;
    if (parameter == key(PENETRATION))
        return kvl::Variant(kvl::ScriptVector3(penetration_offset));
    if (parameter == key(NORMAL))
        return kvl::Variant(kvl::ScriptVector3(normal_offset));
    return kvl::Variant();
}

// Only the remembered lines, each in its own colour.
void NonPenetrationController::debug_draw(const kvl::Matrix4&, const kvl::Matrix4&, uint32_t) {
    kvl::LineObject3D* lines = debug_lines();
    if (!lines)
        return;
    for (const CameraDebugLine* line : {&vertical_line, &main_line})
        if (line->shown)
            lines->add_line(line->from, line->to, line->colour);
}

} // namespace target_camera
