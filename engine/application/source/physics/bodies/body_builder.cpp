#include "physics/bodies/body_builder.h"

#include "context/context.h"
#include "physics/physicssettings.h"

#include "korvelx/utility/log.h"
#include "korvelx/utility/xml/xml_node.h"

namespace body_builder_detail {
bool shape_type_from_text(const std::string& text, ShapeType& type) {
    static const std::pair<const char*, ShapeType> types[] = {
        {"sphere", ShapeType::SPHERE}, {"box", ShapeType::BOX},         {"box_in_sphere", ShapeType::SPHERE},
        {"convex", ShapeType::CONVEX}, {"none", ShapeType::NONE},       {"mesh_mopp", ShapeType::MESH},
        {"capsule", ShapeType::CAPSULE}};
    for (const auto& [name, value] : types)
        if (text == name) {
            type = value;
            return true;
        }
    return false;
}

} // namespace body_builder_detail

std::vector<std::pair<std::string, kvl::Object3D*>> BodyBuilder::matching_objects(const std::string& name,
                                                                                   const ObjectsByName& objects) {
    std::vector<std::pair<std::string, kvl::Object3D*>> found;
    if (name.empty())
        return found;
    if (name.back() == '*') {
        const std::string prefix = name.substr(0, name.size() - 1);
        for (const auto& [object_name, object] : objects)
            if (object_name.compare(0, prefix.size(), prefix) == 0)
                found.emplace_back(object_name, object);
        return found;
    }
    auto exact = objects.find(name);
    if (exact != objects.end())
        found.emplace_back(exact->first, exact->second);
    return found;
}

BodyBuilder::BodyBuilder(const std::string* owner_name) : _owner_name_source(owner_name) {}

void BodyBuilder::read_shape(ShapeTemplate& shape, const kvl::XMLNode& node) {
    const std::string empty;
    if (node.has_parameter(kvl::idstring("name")))
        shape.name = kvl::idstring(node.parameter_or_default(kvl::idstring("name"), empty).c_str());
    for (const char* key : {"collision_type", "type"}) {
        if (!node.has_parameter(kvl::idstring(key)))
            continue;
        const std::string& text = node.parameter_or_default(kvl::idstring(key), empty);
        if (!body_builder_detail::shape_type_from_text(text, shape.type))
            kvl::log_err << "[xml_parameter] No such parameter p=" << text << " for node " << node.name().c_str()
                         << std::endl;
    }
    node.get_float_parameter(kvl::idstring("mass"), shape.mass);
    if (node.has_parameter(kvl::idstring("material")))
        if (const PhysicsSettings* settings = PhysicsSettings::instance())
            shape.material =
                settings->material_index(node.parameter_or_default(kvl::idstring("material"), empty));
    node.get_float_parameter(kvl::idstring("shell"), shape.shell);
    node.get_float_parameter(kvl::idstring("padding"), shape.padding);
    node.get_bool_parameter(kvl::idstring("two_sided"), shape.two_sided);
    node.get_float_parameter(kvl::idstring("skin_width"), shape.skin_width);
    node.get_bool_parameter(kvl::idstring("start_enabled"), shape.start_enabled);
}

bool BodyBuilder::read_description(const kvl::XMLNode& node, const ObjectsByName& objects) {
    if (node.name() == kvl::idstring("phantom"))
        _phantom = true;
    if (PhysicsSettings* settings = PhysicsSettings::instance())
        settings->read_body_template(_template, node);
    const Context* context = Context::instance();
    if ((_template.flags & body_flags::EDITOR_ONLY) && !(context && context->_editor))
        return false;
    if (_phantom) {
        _template.ray_types &= ~1u;
        _template.flags |= body_flags::NO_COLLISION;
        if (_template.motion_type == 3)
            _template.motion_type = 2;
        _template.start_active = true;
        _template.flags &= ~(body_flags::COLLIDES_WITH_MOVER | body_flags::PUSHED_BY_MOVER |
                             body_flags::COLLISION_FORCE_FROM_MOVER | body_flags::COLLIDES_WITH_WHEELS);
    } else {
        _template.ray_types &= ~2u;
    }
    for (const kvl::XMLNode* child : node.child_list()) {
        if (child->kind() != kvl::XMLNode::ELEMENT)
            continue;
        ShapeTemplate shape;
        shape.material = _template.material;
        shape.two_sided = (_template.flags & body_flags::TWO_SIDED) != 0;
        read_shape(shape, *child);
        const std::string name = shape.name.is_null() ? std::string() : shape.name.to_string();
        const auto matches = matching_objects(name, objects);
        if (matches.empty()) {
            kvl::log_err << "[BodyTemplate] No matches for object " << name;
            for (const auto& entry : objects)
                kvl::log_err << entry.first << ' ';
            kvl::log_err << '\n' << std::flush;
            return false;
        }
        for (const auto& [object_name, object] : matches)
            add_object(object, object_name, shape);
    }
    return true;
}

void BodyBuilder::add_object(kvl::Object3D* object, const std::string& name, const ShapeTemplate& shape) {
    _matched.push_back({shape, object, name});
}
