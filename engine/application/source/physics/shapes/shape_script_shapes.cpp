// A shape given by script arguments ("add_body"): a sphere, a box or a
// capsule in the body's frame.
#include "physics/shapes/shape_builder.h"

#include "physics/physicssettings.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"

#include <cmath>

namespace {

constexpr float shape_script_pi = 3.14159265358979f;

} // namespace

void ShapeBuilder::add_script_shape(lua_State* L, int index) {
    using kvl::script::values::value_copy_of;
    const int i = kvl::script::absolute_index(L, index);
    const PhysicsSettings* settings = PhysicsSettings::instance();
    const float s = settings ? settings->skin_width() : 2.5f;
    const kvl::idstring kind = kvl::script::idstring_argument(L, i);
    static const kvl::idstring sphere("sphere"), box("box"), capsule("capsule");
    static const kvl::idstring sphere_name("script_sphere"), box_name("script_box"), capsule_name("script_capsule");

    std::unique_ptr<NxShapeDesc> desc;
    Extent extent;
    kvl::idstring name;
    if (kind == sphere) {
        const float r = static_cast<float>(lua_tonumber(L, i + 1));
        auto made = std::make_unique<NxSphereShapeDesc>();
        // The skin lies inside the shape: the script's own sizes.
        made->radius = r * 0.01f;
        const float rm = r * 0.01f;
        extent = {rm, 4.0f * shape_script_pi * rm * rm, 4.0f / 3.0f * shape_script_pi * rm * rm * rm};
        desc = std::move(made);
        name = sphere_name;
    } else if (kind == box) {
        const kvl::Vector3 half = value_copy_of<kvl::ScriptVector3>(L, i + 1);
        auto made = std::make_unique<NxBoxShapeDesc>();
        made->dimensions = NxVec3(half.x * 0.01f, half.y * 0.01f, half.z * 0.01f);
        // Weighed with the skin around it, as the builder's totals always were.
        const NxVec3 h((half.x + s) * 0.01f, (half.y + s) * 0.01f, (half.z + s) * 0.01f);
        extent = {h.magnitude(), 8.0f * (h.x * h.y + h.y * h.z + h.z * h.x), 8.0f * h.x * h.y * h.z};
        desc = std::move(made);
        name = box_name;
    } else if (kind == capsule) {
        const kvl::Vector3 first = value_copy_of<kvl::ScriptVector3>(L, i + 1);
        const kvl::Vector3 second = value_copy_of<kvl::ScriptVector3>(L, i + 2);
        const float r = static_cast<float>(lua_tonumber(L, i + 3));
        auto made = std::make_unique<NxCapsuleShapeDesc>();
        const kvl::Vector3 d = second - first;
        const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        made->radius = r * 0.01f;
        made->height = distance * 0.01f;
        made->localPose.t = NxVec3((first.x + second.x) * 0.005f, (first.y + second.y) * 0.005f,
                                   (first.z + second.z) * 0.005f);
        const kvl::Vector3 n = distance < 0.0001f ? kvl::Vector3()
                                                  : kvl::Vector3{d.x / distance, d.y / distance, d.z / distance};
        made->localPose.M = shape_builder_capsule_rotation(n);
        const float rm = r * 0.01f - s * 0.01f;
        const float h = made->height;
        extent = {2.0f * rm + h, rm * (4.0f * shape_script_pi * rm + 2.0f * shape_script_pi * h),
                  rm * rm * (4.0f / 3.0f * shape_script_pi * rm + shape_script_pi * h)};
        desc = std::move(made);
        name = capsule_name;
    } else {
        return;
    }
    // No corners: the empty box leaves the bounds as they are.
    add_totals(extent, {1.0f, 1.0f, 1.0f}, {-1.0f, -1.0f, -1.0f});
    desc->density = 1000.0f;
    if (!desc->isValid())
        return;
    append(std::move(desc), name, true, extent.volume * 1000.0f);
}
