#include "physics/queries/box_bodies.h"

#include "physics/bodies/body.h"
#include "physics/scene.h"

#include "platform/physics/nx_actor.h"
#include "platform/physics/nx_scene.h"

#include <algorithm>

namespace box_bodies_detail {

// An actor without a body is numbered as bodies are by their motion.
int32_t actor_kind(const NxActor& actor) {
    if (!actor.isDynamic())
        return BOX_QUERY_STATIC;
    return actor.readBodyFlag(NX_BF_KINEMATIC) ? BOX_QUERY_KINEMATIC : BOX_QUERY_DYNAMIC;
}

} // namespace box_bodies_detail

namespace bbd = box_bodies_detail;

BoxQueryMesh box_query_mesh(const NxTriangleMesh& mesh) {
    BoxQueryMesh view;
    view.vertex_base = mesh.getBase(0, NX_ARRAY_VERTICES);
    view.vertex_stride = mesh.getStride(0, NX_ARRAY_VERTICES);
    view.vertex_count = mesh.getCount(0, NX_ARRAY_VERTICES);
    view.triangle_base = mesh.getBase(0, NX_ARRAY_TRIANGLES);
    view.triangle_stride = mesh.getStride(0, NX_ARRAY_TRIANGLES);
    view.triangle_count = mesh.getCount(0, NX_ARRAY_TRIANGLES);
    view.index_format = mesh.getFormat(0, NX_ARRAY_TRIANGLES);
    return view;
}

void intersect_box(const PhysicsScene& scene, const kvl::Vector3& box_min, const kvl::Vector3& box_max,
                   std::vector<BoxQueryBody>& bodies) {
    if (!scene.scene())
        return;
    NxBounds3 bounds;
    bounds.min = NxVec3(box_min.x * 0.01f, box_min.y * 0.01f, box_min.z * 0.01f);
    bounds.max = NxVec3(box_max.x * 0.01f, box_max.y * 0.01f, box_max.z * 0.01f);
    struct Collect : NxUserEntityReport<NxShape*> {
        std::vector<const NxActor*> actors;
        bool onEvent(NxU32 count, NxShape** shapes) override {
            for (NxU32 i = 0; i < count; ++i) {
                const NxActor* actor = &shapes[i]->getActor();
                if (std::find(actors.begin(), actors.end(), actor) == actors.end())
                    actors.push_back(actor);
            }
            return true;
        }
    } collect;
    scene.scene()->overlapAABBShapes(bounds, NX_ALL_SHAPES, 0, nullptr, &collect);
    for (const NxActor* actor : collect.actors) {
        BoxQueryBody body;
        // Every actor's user data is its body or null.
        if (const auto* owner = static_cast<const ps3_name_collision::Body*>(actor->userData)) {
            body.flags = owner->body_template().flags;
            body.kind = owner->motion();
        } else {
            body.kind = bbd::actor_kind(*actor);
        }
        body.pose = matrix4_from_nx_mat34(actor->getGlobalPose());
        for (NxU32 i = 0; i < actor->getNbShapes(); ++i) {
            NxShape* shape = actor->getShapes()[i];
            BoxQueryShape view;
            view.type = shape->getType();
            view.local_pose = matrix4_from_nx_mat34(shape->getLocalPose());
            if (NxBoxShape* box = shape->isBox()) {
                const NxVec3 d = box->getDimensions();
                view.half_extents = {d.x, d.y, d.z};
            } else if (NxTriangleMeshShape* mesh = shape->isTriangleMesh()) {
                view.mesh = box_query_mesh(mesh->getTriangleMesh());
            }
            body.shapes.push_back(view);
        }
        bodies.push_back(std::move(body));
    }
}
