#include "physics/queries/body_overlaps.h"

#include "physics/bodies/body.h"
#include "physics/queries/query_collectors.h"
#include "physics/scene.h"

#include "korvelx/utility/log.h"

void find_overlapping_actors(ps3_name_collision::Body& body, kvl::Collector<NxActor*>& collector) {
    NxActor* actor = body.actor();
    PhysicsScene* physics_scene = body.scene();
    NxScene* scene = physics_scene ? physics_scene->scene() : nullptr;
    if (!actor || !scene) {
        collector.end_of_query(false);
        return;
    }
    UniqueFilter<NxActor*> unique(&collector);
    OverlapShapeHandler handler(&unique);
    NxShape* const* shapes = actor->getShapes();
    for (NxU32 i = 0, n = actor->getNbShapes(); i < n; ++i) {
        NxShape& shape = *shapes[i];
        if (NxBoxShape* box = shape.isBox()) {
            NxBox world;
            box->getWorldOBB(world);
            scene->overlapOBBShapes(world, NX_ALL_SHAPES, 0, nullptr, &handler, 0xFFFFFFFFu, nullptr, false);
        } else if (NxSphereShape* sphere = shape.isSphere()) {
            NxSphere world;
            sphere->getWorldSphere(world);
            scene->overlapSphereShapes(world, NX_ALL_SHAPES, 0, nullptr, &handler, 0xFFFFFFFFu, nullptr, false);
        } else if (NxCapsuleShape* capsule = shape.isCapsule()) {
            NxCapsule world;
            capsule->getWorldCapsule(world);
            scene->overlapCapsuleShapes(world, NX_ALL_SHAPES, 0, nullptr, &handler, 0xFFFFFFFFu, nullptr, false);
        } else {
            kvl::log_err << "[Body] Cannot get body intersections for other than box/sphere/capsule." << std::endl;
        }
    }
    unique.end_of_query(false);
}

void overlapping_bodies(ps3_name_collision::Body& body, const SlotMask& mask,
                        kvl::Collector<ps3_name_collision::Body*>& collector) {
    ActorToBody convert(&collector, mask);
    find_overlapping_actors(body, convert);
}

void overlapping_phantoms(ps3_name_collision::Body& body, const SlotMask& mask,
                          kvl::Collector<ps3_name_collision::Body*>& collector) {
    ActorToPhantom convert(&collector, mask);
    find_overlapping_actors(body, convert);
}

void overlapping_units(ps3_name_collision::Body& body, const SlotMask& mask, kvl::Collector<Unit*>& collector) {
    UniqueFilter<Unit*> unique(&collector);
    ActorToUnit convert(&unique, mask);
    find_overlapping_actors(body, convert);
}
