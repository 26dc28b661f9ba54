#pragma once
// A body of a model while it is described: the template its node gives and
// the model objects its shape entries matched. Making the shapes and the
// actor comes with the bodies themselves.
#include "physics/body_template.h"

#include <map>
#include <string>
#include <vector>

namespace kvl {
class Object3D;
class XMLNode;
} // namespace kvl

class BodyBuilder {
public:
    using ObjectsByName = std::map<std::string, kvl::Object3D*>;
    struct ShapeEntry {
        ShapeTemplate shape;
        kvl::Object3D* object = nullptr;
        std::string object_name;
    };

    // The node of a model ("body" or "phantom"): false when the body is not
    // made (editor only outside the editor, or an entry without a match).
    bool read_description(const kvl::XMLNode& node, const ObjectsByName& objects);

    // One shape per matched object.
    void add_object(kvl::Object3D* object, const std::string& name, const ShapeTemplate& shape);

    bool phantom() const { return _phantom; }
    const BodyTemplate& body_template() const { return _template; }
    const std::vector<ShapeEntry>& shapes() const { return _shapes; }

private:
    void read_shape(ShapeTemplate& shape, const kvl::XMLNode& node);

    BodyTemplate _template;
    bool _phantom = false;
    std::vector<ShapeEntry> _shapes;
};
