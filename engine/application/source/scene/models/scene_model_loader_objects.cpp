// What an object description says of its korvel objects: settings per
// object (also by name prefix), LOD objects and graphics groups.
#include "scene/models/geometry_hand_off_queue.h"
#include "scene/models/scene_model_loader.h"
#include "scene/models/scene_model_loader_data.h"

#include "korvelx/scene/model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

namespace scene_model_loader_objects_detail {

// The object's settings as one node gives them, before they are stored.
struct ReadSettings {
    bool shadow_caster = false;
    bool hidden = false;
    float increase_bounding_volume = 0.0f;
    bool has_opacity = false;
    kvl::Vector3 bounding_volume{0.0f, 0.0f, 0.0f};
    float max_distance = -1.0f;
    kvl::idstring inherit_bounding_volume;
    int32_t min_update_lod = 0;
    int32_t max_update_lod = INT_MAX;
    int32_t min_draw_lod = 0;
    int32_t max_draw_lod = INT_MAX;
    float skin_start_fadeout = 0.0f;
    kvl::idstring instance_struct;
    kvl::idstring instance_group;
    bool has_sort_depth = false;
    float force_sort_depth = 0.0f;
};

ReadSettings read_settings(const kvl::Node& node) {
    static const kvl::idstring SHADOW("shadow_caster"), HIDDEN("hidden"), INCREASE("increase_bounding_volume"),
        OPACITY("has_opacity"), VOLUME("bounding_volume"), MAX_DISTANCE("max_distance"),
        INHERIT("inherit_bounding_volume"), LOD("lod"), LOD_ROOT("lod_root"), MIN_LOD("min_lod"),
        MAX_LOD("max_lod"), MIN_UPDATE("min_update_lod"), MAX_UPDATE("max_update_lod"), MIN_DRAW("min_draw_lod"),
        MAX_DRAW("max_draw_lod"), FADEOUT("skin_start_fadeout"), STRUCT("instance_struct"),
        GROUP("instance_group"), SORT_DEPTH("force_sort_depth");
    ReadSettings s;
    node.get_parameter(SHADOW, s.shadow_caster);
    node.get_parameter(HIDDEN, s.hidden);
    node.get_parameter(INCREASE, s.increase_bounding_volume);
    node.get_parameter(OPACITY, s.has_opacity);
    if (node.has_parameter(VOLUME)) {
        std::istringstream in(node.parameter(VOLUME));
        in >> s.bounding_volume.x >> s.bounding_volume.y >> s.bounding_volume.z;
    }
    node.get_parameter(MAX_DISTANCE, s.max_distance);
    node.get_parameter(INHERIT, s.inherit_bounding_volume);
    int value = 0;
    if (node.get_parameter(LOD, value))
        s.min_update_lod = s.max_update_lod = s.min_draw_lod = s.max_draw_lod = value;
    bool root = false;
    if (node.get_parameter(LOD_ROOT, root) && root)
        s.min_draw_lod = s.max_draw_lod = 0;
    if (node.get_parameter(MIN_LOD, value))
        s.min_update_lod = s.min_draw_lod = value;
    if (node.get_parameter(MAX_LOD, value))
        s.max_update_lod = s.max_draw_lod = value;
    node.get_parameter(MIN_UPDATE, s.min_update_lod);
    node.get_parameter(MAX_UPDATE, s.max_update_lod);
    node.get_parameter(MIN_DRAW, s.min_draw_lod);
    node.get_parameter(MAX_DRAW, s.max_draw_lod);
    node.get_parameter(FADEOUT, s.skin_start_fadeout);
    node.get_parameter(STRUCT, s.instance_struct);
    node.get_parameter(GROUP, s.instance_group);
    s.has_sort_depth = node.get_parameter(SORT_DEPTH, s.force_sort_depth);
    s.min_draw_lod = std::max(s.min_draw_lod, s.min_update_lod);
    s.max_draw_lod = std::min(s.max_draw_lod, s.max_update_lod);
    return s;
}

float corner_distance(const kvl::Vector3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// A corner moved away from the origin by half the increase along its own
// direction; one nearer than 0.0001 stays.
kvl::Vector3 pushed_corner(const kvl::Vector3& corner, float increase) {
    const float length = corner_distance(corner);
    if (length < 0.0001f)
        return corner;
    const float scale = (length + increase * 0.5f) / length;
    return {corner.x * scale, corner.y * scale, corner.z * scale};
}

void apply_to_model(kvl::Model& model, const ReadSettings& s,
                    const std::unordered_map<kvl::idstring, kvl::PersistentObject*>& objects) {
    uint32_t flags = model.flags();
    if (s.shadow_caster)
        flags |= 1u;
    if (s.has_opacity)
        flags |= 8u;
    model.set_flags(flags);
    if (s.has_sort_depth)
        model.set_sort_depth_override(s.force_sort_depth);
    kvl::BoundingVolume volume = model.bounding_volume();
    const auto inherited = s.inherit_bounding_volume.empty() ? objects.end() : objects.find(s.inherit_bounding_volume);
    if (inherited != objects.end() && inherited->second->is_a(kvl::Object3D::TYPE_ID)) {
        const kvl::BoundingVolume& source = static_cast<kvl::Object3D*>(inherited->second)->bounding_volume();
        volume.min = source.min;
        volume.max = source.max;
    } else if (s.bounding_volume.x != 0.0f || s.bounding_volume.y != 0.0f || s.bounding_volume.z != 0.0f) {
        const kvl::Vector3 half{s.bounding_volume.x * 0.5f, s.bounding_volume.y * 0.5f, s.bounding_volume.z * 0.5f};
        volume.min = {-half.x, -half.y, -half.z};
        volume.max = half;
    } else if (s.increase_bounding_volume > 0.0f) {
        volume.min = pushed_corner(volume.min, s.increase_bounding_volume);
        volume.max = pushed_corner(volume.max, s.increase_bounding_volume);
    } else {
        return;
    }
    volume.radius = std::max(corner_distance(volume.min), corner_distance(volume.max));
    model.set_bounding_volume(volume);
}

} // namespace scene_model_loader_objects_detail

namespace smlo = scene_model_loader_objects_detail;

void SceneModelLoader::read_object_settings(DynamicObjectData& description, const kvl::Node& node, bool declared) {
    static const kvl::idstring NAME("name"), OBJECT("object");
    std::string name = node.has_parameter(NAME) ? node.parameter(NAME) : std::string();
    if (name.empty() && node.has_parameter(OBJECT))
        name = node.parameter(OBJECT);
    if (name.empty() || !_current_objects)
        return;
    std::vector<kvl::PersistentObject*> named;
    if (name.back() == '*') {
        const std::string prefix = name.substr(0, name.size() - 1);
        for (const auto& [object_name, object] : *_current_objects)
            if (std::strncmp(object_name.c_str(), prefix.c_str(), prefix.size()) == 0)
                named.push_back(object);
        // Ordered by name so that repeated reads do the same.
        std::sort(named.begin(), named.end(), [](kvl::PersistentObject* a, kvl::PersistentObject* b) {
            return std::strcmp(a->name().c_str(), b->name().c_str()) < 0;
        });
    } else {
        const auto found = _current_objects->find(kvl::idstring::from_string(name));
        if (found != _current_objects->end())
            named.push_back(found->second);
    }
    const smlo::ReadSettings s = smlo::read_settings(node);
    for (kvl::PersistentObject* object : named)
        if (object->is_a(kvl::Model::TYPE_ID))
            smlo::apply_to_model(static_cast<kvl::Model&>(*object), s, *_current_objects);
    for (kvl::PersistentObject* object : named) {
        ObjectSettings& stored = description._object_settings[object->name()];
        if (s.shadow_caster)
            stored.shadow_caster = true;
        if (s.hidden)
            stored.hidden = true;
        if (!declared)
            stored.declared = false;
        if (s.max_distance != -1.0f)
            stored.max_distance = s.max_distance;
        if (s.min_update_lod > 0)
            stored.min_update_lod = s.min_update_lod;
        if (s.min_draw_lod > 0)
            stored.min_draw_lod = s.min_draw_lod;
        if (s.max_update_lod >= 0 && s.max_update_lod != INT_MAX)
            stored.max_update_lod = s.max_update_lod;
        if (s.max_draw_lod >= 0 && s.max_draw_lod != INT_MAX)
            stored.max_draw_lod = s.max_draw_lod;
        if (s.skin_start_fadeout > 0.0f)
            stored.skin_start_fadeout = s.skin_start_fadeout;
        if (!s.instance_struct.empty())
            stored.instance_struct = s.instance_struct;
        if (!s.instance_group.empty())
            stored.instance_group = s.instance_group;
    }
}

void SceneModelLoader::read_object_node(DynamicObjectData& description, const kvl::Node& node) {
    static const kvl::idstring LOD_OBJECT("lod_object"), GRAPHIC_GROUP("graphic_group");
    if (node.name() == LOD_OBJECT)
        read_lod_object(description, node);
    else if (node.name() == GRAPHIC_GROUP)
        read_graphic_group(description, node);
    else
        read_object_settings(description, node, true);
}

void SceneModelLoader::read_object_children(DynamicObjectData& description, const kvl::Node& node) {
    for (const kvl::Node& child : node.children())
        read_object_node(description, child);
}

void SceneModelLoader::read_lod_object(DynamicObjectData& description, const kvl::Node& node) {
    static const kvl::idstring NAME("name"), ORIENTATION("orientation_object");
    const kvl::idstring name = node.has_parameter(NAME) ? node.parameter_id(NAME) : kvl::idstring();
    LodObjectDescription& lod = description._lod_objects[name];
    if (node.has_parameter(ORIENTATION))
        lod.parent = node.parameter_id(ORIENTATION);
    int32_t previous_bytes = -1;
    int32_t previous_atoms = -1;
    kvl::idstring previous_kept;
    for (const kvl::Node& child : node.children()) {
        const kvl::idstring step = child.has_parameter(NAME) ? child.parameter_id(NAME) : kvl::idstring();
        const bool dropped = _current_objects && lod_step_is_badly_optimised(*_current_objects, step,
                                                                             description._author_tag,
                                                                             previous_bytes, previous_atoms);
        read_object_settings(description, child, false);
        if (!dropped) {
            lod.steps.push_back(step);
            previous_kept = step;
            continue;
        }
        const auto settings = description._object_settings.find(step);
        if (settings == description._object_settings.end())
            continue;
        settings->second.hidden = true;
        settings->second.instance_struct = kvl::idstring();
        settings->second.instance_group = kvl::idstring();
        if (!previous_kept.empty()) {
            const auto kept = description._object_settings.find(previous_kept);
            if (kept != description._object_settings.end())
                kept->second.max_distance = settings->second.max_distance;
        }
    }
}

void SceneModelLoader::read_graphic_group(DynamicObjectData& description, const kvl::Node& node) {
    static const kvl::idstring NAME("name"), CULLING("culling_object"), START("start_active"),
        LOD_OBJECT("lod_object");
    GraphicsGroupDescription group;
    node.get_parameter(NAME, group.name);
    node.get_parameter(CULLING, group.culling_object);
    node.get_parameter(START, group.start_active);
    for (const kvl::Node& child : node.children()) {
        if (child.name() == LOD_OBJECT) {
            if (child.num_children() > 0)
                read_lod_object(description, child);
        } else {
            read_object_settings(description, child, false);
        }
        const kvl::idstring member = child.has_parameter(NAME) ? child.parameter_id(NAME) : kvl::idstring();
        if (std::find(group.members.begin(), group.members.end(), member) == group.members.end())
            group.members.push_back(member);
    }
    description._graphics_groups.push_back(group);
}
