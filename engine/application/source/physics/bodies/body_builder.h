#pragma once
// A body of a model while it is described: the template its node gives, the
// model objects its shape entries matched and the shapes made from them.
// Making the actor comes with the bodies themselves.
#include "physics/bodies/body_template.h"
#include "physics/shapes/shape_builder.h"

#include <map>
#include <string>
#include <vector>

namespace kvl {
class Archive;
class Object3D;
class XMLNode;
} // namespace kvl

class BodyBuilder : public ShapeBuilder {
public:
    using ObjectsByName = std::map<std::string, kvl::Object3D*>;
    struct MatchedObject {
        ShapeTemplate shape;
        kvl::Object3D* object = nullptr;
        std::string object_name;
    };

    // owner_name: the object file's name that messages give; it must outlive
    // the builder (the body database keeps it).
    explicit BodyBuilder(const std::string* owner_name = nullptr);

    // The object of that name, or, for a name ending in "*", every object
    // whose name begins with the text before it, in name order; "" matches
    // nothing. The data compiler's cooking picks its parts the same way.
    static std::vector<std::pair<std::string, kvl::Object3D*>> matching_objects(const std::string& name,
                                                                                const ObjectsByName& objects);

    // The node of a model ("body" or "phantom"): false when the body is not
    // made (editor only outside the editor, or an entry without a match).
    bool read_description(const kvl::XMLNode& node, const ObjectsByName& objects);

    // One shape per matched object.
    void add_object(kvl::Object3D* object, const std::string& name, const ShapeTemplate& shape);
    // A matched object while its file loads: the first becomes the root and
    // gives the body its frame; a later one outside the root's subtree is
    // relinked under the root when it can be. Then its shape is made.
    bool add_object(kvl::Object3D& object, const ShapeTemplate& shape, kvl::Archive& cooked);
    // The root's world matrix and its inverse; identity both when the
    // inverse is not finite.
    void set_root_transform(const kvl::Matrix4& matrix);

    // Makes one shape of the entry's type from the object and appends it, or
    // logs why not. cooked: the object file's cooked physics file (a closed
    // one when there is none).
    void add_shape(kvl::Object3D& object, const ShapeTemplate& shape, kvl::Archive& cooked);

    bool phantom() const { return _phantom; }
    const BodyTemplate& body_template() const { return _template; }
    BodyTemplate& body_template() { return _template; }
    const std::vector<MatchedObject>& matched_objects() const { return _matched; }
    const std::string* owner_name_source() const { return _owner_name_source; }

    kvl::Object3D* root_object() const { return _root_object; }
    void set_root_object(kvl::Object3D* object) { _root_object = object; }
    const kvl::Matrix4& root_transform() const { return _root_transform; }
    const kvl::Matrix4& root_inverse() const { return _root_inverse; }

private:
    void read_shape(ShapeTemplate& shape, const kvl::XMLNode& node);

    kvl::Matrix4 _root_transform = kvl::Matrix4::identity();
    kvl::Matrix4 _root_inverse = kvl::Matrix4::identity();
    kvl::Object3D* _root_object = nullptr;
    bool _phantom = false;
    BodyTemplate _template;
    const std::string* _owner_name_source = nullptr;
    std::vector<MatchedObject> _matched;
};
