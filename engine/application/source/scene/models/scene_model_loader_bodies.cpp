// Body and phantom nodes of an object description: read into the
// description's body database against the korvel objects, their shapes
// made with the object file's cooked physics file.
#include "scene/models/scene_model_loader_bodies.h"

#include "physics/bodies/body_builder.h"
#include "physics/bodies/body_database.h"

#include "korvelx/config/node.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/utility/xml/xml_node.h"

#include <memory>

namespace scene_model_loader_bodies_detail {

// The body reader takes the parsed-XML form of the node.
void copy_into_xml_node(const kvl::Node& node, kvl::XMLNode& out) {
    out.set_kind(kvl::XMLNode::ELEMENT);
    out.set_name(node.name());
    for (const auto& [key, value] : node.parameters())
        out.set_parameter(key, value);
    for (const kvl::Node& child : node.children()) {
        auto* made = new kvl::XMLNode;
        copy_into_xml_node(child, *made);
        out.add_child(made);
    }
}

} // namespace scene_model_loader_bodies_detail

int32_t add_body_description(BodyDatabase& database, const kvl::Node& node,
                             const std::unordered_map<kvl::idstring, kvl::PersistentObject*>& objects,
                             kvl::Archive& cooked) {
    const auto before = static_cast<int32_t>(database.builders().size());
    static const kvl::idstring BODY("body"), PHANTOM("phantom");
    if (node.name() != BODY && node.name() != PHANTOM)
        return before;
    BodyBuilder::ObjectsByName by_name;
    for (const auto& [name, object] : objects)
        if (object->is_a(kvl::Object3D::TYPE_ID))
            by_name[name.c_str()] = static_cast<kvl::Object3D*>(object);
    kvl::XMLNode xml;
    scene_model_loader_bodies_detail::copy_into_xml_node(node, xml);
    auto builder = std::make_unique<BodyBuilder>(database.file_name_source());
    if (!builder->read_description(xml, by_name))
        return before;
    // Copied first: shapes are appended to the builder as they are made.
    // The first object is the root: the shapes sit in its frame, where the
    // body's actor will stand.
    const std::vector<BodyBuilder::MatchedObject> matched = builder->matched_objects();
    for (const BodyBuilder::MatchedObject& entry : matched)
        builder->add_object(*entry.object, entry.shape, cooked);
    database.add(std::move(builder));
    return before;
}
