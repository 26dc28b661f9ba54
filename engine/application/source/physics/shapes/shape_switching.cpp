// Shapes of a live actor switched on and off by name.
#include "physics/physics_queue.h"
#include "physics/shapes/shape_builder.h"

#include <cstring>

namespace {

NxShape* shape_switching_find(NxActor* actor, kvl::idstring name) {
    NxShape* const* shapes = actor->getShapes();
    for (NxU32 i = 0; i < actor->getNbShapes(); ++i)
        if (shapes[i]->getName() && std::strcmp(shapes[i]->getName(), name.c_str()) == 0)
            return shapes[i];
    return nullptr;
}

} // namespace

void ShapeBuilder::enable_shape(NxActor* actor, kvl::idstring name) const {
    if (shape_switching_find(actor, name))
        return;
    for (const ShapeEntry& entry : _shapes)
        if (std::strcmp(entry.object_name.c_str(), name.c_str()) == 0) {
            PhysicsQueue::instance().create_shape(actor, entry.desc.get());
            return;
        }
}

void ShapeBuilder::disable_shape(NxActor* actor, kvl::idstring name) const {
    if (NxShape* shape = shape_switching_find(actor, name))
        PhysicsQueue::instance().release_shape(actor, shape);
}

void ShapeBuilder::release_disabled_shapes(NxActor* actor) const {
    if (actor->getNbShapes() != _shapes.size())
        return;
    for (size_t i = _shapes.size(); i-- > 0;)
        if (!_shapes[i].enabled)
            actor->releaseShape(*actor->getShapes()[i]);
}
