#include "physics/constraints/constraints_init.h"

#include "physics/constraints/constraintmanager.h"

#include "korvelx/config/node.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/utility/log.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace constraints_init_detail {

using Entry = ConstraintsInit::Entry;

struct FloatField {
    const char* attribute;
    float Entry::*field;
};

constexpr FloatField FLOATS[] = {
    {"twist_min", &Entry::twist_min},
    {"twist_max", &Entry::twist_max},
    {"plane_min", &Entry::plane_min},
    {"plane_max", &Entry::plane_max},
    {"cone", &Entry::cone},
    {"friction", &Entry::friction},
    {"min_limit", &Entry::min_limit},
    {"max_limit", &Entry::max_limit},
    {"min_restitution", &Entry::min_restitution},
    {"max_restitution", &Entry::max_restitution},
    {"min_angle", &Entry::min_angle},
    {"max_angle", &Entry::max_angle},
    {"spring_constant", &Entry::spring_constant},
    {"max_force", &Entry::max_force},
    {"target_angle", &Entry::target_angle},
    {"damping", &Entry::damping},
    {"target_position", &Entry::target_position},
    {"target_velocity", &Entry::target_velocity},
    {"breaking_threshold", &Entry::breaking_threshold},
    {"projection", &Entry::projection},
};

struct VectorField {
    const char* attribute;
    kvl::Vector3 Entry::*field;
};

constexpr VectorField VECTORS[] = {
    {"pivot", &Entry::pivot},       {"pivot_a", &Entry::pivot_a},       {"pivot_b", &Entry::pivot_b},
    {"axis", &Entry::axis},         {"twist_axis", &Entry::twist_axis}, {"plane_axis", &Entry::plane_axis},
};

struct NameField {
    const char* attribute;
    kvl::idstring Entry::*field;
};

constexpr NameField NAMES[] = {
    {"body_a", &Entry::body_a},
    {"target_a", &Entry::target_a},
    {"body_b", &Entry::body_b},
    {"target_b", &Entry::target_b},
};

// "kind:rest": a vector given as numbers, or a row of a model object's
// world matrix. Anything else leaves the value as it was.
void read_vector(const std::string& text, const ConstraintObjects* objects, kvl::Vector3& out) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos)
        return;
    const std::string kind = text.substr(0, colon);
    const std::string rest = text.substr(colon + 1);
    if (kind == "vector") {
        float v[3] = {out.x, out.y, out.z};
        std::sscanf(rest.c_str(), "%f %f %f", &v[0], &v[1], &v[2]);
        out = {v[0], v[1], v[2]};
        return;
    }
    int row = -1;
    if (kind == "xaxis")
        row = 0;
    else if (kind == "yaxis")
        row = 1;
    else if (kind == "zaxis")
        row = 2;
    else if (kind == "position")
        row = 3;
    if (row < 0)
        return;
    kvl::Object3D* object = nullptr;
    if (objects)
        if (const auto found = objects->find(kvl::idstring(rest.c_str())); found != objects->end())
            object = dynamic_cast<kvl::Object3D*>(found->second);
    if (!object) {
        kvl::log_err << "[SceneModelLoader:object]Cant find object \"" << rest << "\"" << std::endl;
        return;
    }
    out = object->world_transform().row(row);
}

void read_attributes(const kvl::Node& node, const ConstraintObjects* objects, Entry& entry) {
    for (const NameField& each : NAMES)
        if (const kvl::idstring key(each.attribute); node.has_parameter(key))
            entry.*each.field = node.parameter_id(key);
    for (const VectorField& each : VECTORS)
        if (const kvl::idstring key(each.attribute); node.has_parameter(key))
            read_vector(node.parameter(key), objects, entry.*each.field);
    for (const FloatField& each : FLOATS)
        if (const kvl::idstring key(each.attribute); node.has_parameter(key))
            entry.*each.field = static_cast<float>(std::atof(node.parameter(key).c_str()));
    static const kvl::idstring FREE_SPIN("free_spin"), INTERNAL_COLLISION("internal_collision");
    if (node.has_parameter(FREE_SPIN))
        entry.free_spin = node.parameter(FREE_SPIN) == "true";
    if (node.has_parameter(INTERNAL_COLLISION))
        entry.internal_collision = node.parameter(INTERNAL_COLLISION) == "true";
}

} // namespace constraints_init_detail

void ConstraintsInit::Entry::set_defaults() {
    axis = {0, 0, 1};
    twist_axis = {0, 1, 0};
    plane_axis = {0, 0, 1};
    twist_min = -30;
    twist_max = 30;
    plane_min = -40;
    plane_max = 40;
    cone = 50;
    friction = 0;
    min_limit = 0;
    max_limit = 0;
    min_restitution = 0.1f;
    max_restitution = 0.1f;
    min_angle = 0;
    max_angle = 0;
    spring_constant = 1000;
    max_force = 1000;
    target_angle = 0;
    damping = 0;
    target_position = 0;
    target_velocity = 0;
    free_spin = false;
    breaking_threshold = 0;
    internal_collision = false;
    projection = 0;
}

void ConstraintsInit::Entry::read(const kvl::Node& element, const ConstraintObjects* objects) {
    static const kvl::idstring NAME("name"), ENABLE("enable");
    enabled = true;
    type = element.name();
    if (element.has_parameter(NAME))
        name = element.parameter_id(NAME);
    if (element.has_parameter(ENABLE))
        enabled = element.parameter(ENABLE) == "true";
    set_defaults();
    constraints_init_detail::read_attributes(element, objects, *this);
    for (const kvl::Node& child : element.children())
        constraints_init_detail::read_attributes(child, objects, *this);
}

void ConstraintsInit::read(const kvl::Node& node, const ConstraintObjects* objects) {
    for (const kvl::Node& child : node.children()) {
        _definitions.emplace_back();
        _definitions.back().read(child, objects);
    }
}

void ConstraintsInit::create_at(void* value, ConstraintIds& ids) {
    create(nullptr, value, kvl::Matrix4::identity(), ids);
}

void ConstraintsInit::create_for_model(SceneModel* model, const kvl::Matrix4& matrix, ConstraintIds& ids) {
    create(model, nullptr, matrix, ids);
}

void ConstraintsInit::create(SceneModel* model, void* value, const kvl::Matrix4& matrix, ConstraintIds& ids) {
    ConstraintManager* manager = ConstraintManager::instance();
    for (const Entry& entry : _definitions) {
        auto description = std::make_unique<ConstraintDesc>();
        description->init(entry, model, value, matrix);
        const kvl::idstring name = description->name;
        const bool enabled = description->enabled;
        const int32_t id = manager ? manager->add(std::move(description), enabled) : -1;
        if (id != -1)
            ids.emplace_back(name, id);
    }
}
