// The root object of a body while its object file loads: the frame its
// shapes are described in, and the objects kept in the root's subtree.
#include "physics/bodies/body_builder.h"

#include "physics/physicssettings.h"

#include "korvelx/scene/object3d.h"
#include "korvelx/utility/log.h"

#include <cmath>

void BodyBuilder::set_root_transform(const kvl::Matrix4& matrix) {
    _root_transform = matrix;
    _root_inverse = matrix;
    _root_inverse.invert();
    bool finite = true;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 3; ++column)
            finite = finite && std::isfinite(_root_inverse.m[row][column]);
    if (!finite) {
        _root_transform = kvl::Matrix4::identity();
        _root_inverse = kvl::Matrix4::identity();
        kvl::log_err << "[Body] NULL transform found in " << (_owner_name_source ? *_owner_name_source : std::string())
                     << std::endl;
    }
    set_frame(_root_transform);
}

bool BodyBuilder::add_object(kvl::Object3D& object, const ShapeTemplate& shape, kvl::Archive& cooked) {
    if (!_root_object) {
        _root_object = &object;
        set_root_transform(object.world_transform());
    } else if (_root_object != &object && !object.is_descendant_of(_root_object)) {
        kvl::log_wrn << "[Body] " << " object " << object.name().c_str() << " not linked to root "
                     << _root_object->name().c_str() << " in " << _template.name.c_str() << std::endl;
        if (object.parent()) {
            kvl::log_wrn << "--> the object could not be relinked, it is already linked to "
                         << object.parent()->name().c_str() << std::endl;
        } else if (_root_object->is_descendant_of(&object)) {
            kvl::log_wrn << "--> the object could not be relinked, it is an ancestor of "
                         << _root_object->name().c_str() << std::endl;
        } else {
            const kvl::Matrix4 world = object.world_transform();
            object.link(_root_object);
            object.update_world_transform();
            object.set_world_transform(world);
            object.update_world_transform();
            kvl::log_wrn << "--> the object has been relinked to the root " << _root_object->name().c_str()
                         << std::endl;
        }
    }
    ShapeTemplate made = shape;
    if (made.material != 0)
        if (const PhysicsSettings* settings = PhysicsSettings::instance())
            if (made.material >= 0 && static_cast<size_t>(made.material) < settings->materials().size())
                made.density = settings->materials()[static_cast<size_t>(made.material)].density;
    if (_owner_name_source)
        set_owner_name(*_owner_name_source);
    set_body_name(_template.name);
    add_shape(object, made, cooked);
    return true;
}
