#include "scene/models/rope_description.h"

#include "korvelx/config/node.h"
#include "korvelx/scene/model.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/maths/nice.h"

std::unique_ptr<RopeDescription> read_rope_description(
    const kvl::Node& node, const std::unordered_map<kvl::idstring, kvl::PersistentObject*>& objects,
    const std::string& file_name) {
    static const kvl::idstring NAME("name"), ORIENTATION("orientation_object"), MATERIAL("material"),
        PERIOD("texture_period"), SUBDIVISION("subdivision"), RADIUS("radius"), NEAR("near_lod_distance"),
        FAR("far_lod_distance"), ORIGIN_FIRST("put_origo_first"), TEMPLATE("material_object_name");
    auto rope = std::make_unique<RopeDescription>();
    node.get_parameter(NAME, rope->name);
    node.get_parameter(ORIENTATION, rope->orientation_object);
    node.get_parameter(MATERIAL, rope->material);
    node.get_parameter(PERIOD, rope->texture_period);
    node.get_parameter(SUBDIVISION, rope->subdivision);
    node.get_parameter(RADIUS, rope->radius);
    node.get_parameter(NEAR, rope->near_lod_distance);
    node.get_parameter(FAR, rope->far_lod_distance);
    node.get_parameter(ORIGIN_FIRST, rope->put_origo_first);
    if (node.has_parameter(TEMPLATE)) {
        const auto found = objects.find(node.parameter_id(TEMPLATE));
        if (found != objects.end() && found->second->is_a(kvl::Model::TYPE_ID))
            rope->template_model = static_cast<kvl::Model*>(found->second);
    }
    if (!kvl::nice(rope->radius) || rope->radius < 0.0f || !kvl::nice(rope->texture_period) ||
        !(rope->texture_period > 0.0f) || rope->subdivision < 3) {
        kvl::log_err << "[SceneModelLoader] Rope " << rope->name.c_str() << " in " << file_name
                     << " needs a radius of at least 0, a texture period above 0 and at least 3 sides" << std::endl;
        return nullptr;
    }
    return rope;
}
