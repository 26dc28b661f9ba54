#include "physics/queries/query_collectors.h"

#include "physics/bodies/body.h"
#include "physics/shapes/shape_builder.h"
#include "world/unit.h"

#include <algorithm>

namespace {

bool collectors_unit_wanted(const Unit* unit, const BodyFinder& finder) {
    return unit && unit->in_slot_mask(finder._slot_mask) && unit != finder._ignore_unit;
}

// Half the largest extent of the body's shapes.
float collectors_body_radius(const ps3_name_collision::Body& body) {
    const ShapeBuilder* builder = body.shape_builder();
    if (!builder)
        return 0.0f;
    const kvl::Vector3 size = builder->bounds_max() - builder->bounds_min();
    return 0.5f * std::max({size.x, size.y, size.z});
}

ps3_name_collision::Body* collectors_body_of(NxActor* actor) {
    return actor ? static_cast<ps3_name_collision::Body*>(actor->userData) : nullptr;
}

} // namespace

void BodyFinderBodyCollector::collect(QueryBody& body) {
    if (!body || !body->actor() || !collectors_unit_wanted(body->unit(), _finder))
        return;
    const bool inside =
        _finder._intersect ? _finder.intersects_body(*body) : _finder.contains(body_object_position(*body), 0.0f);
    if (inside)
        emit(body);
}

void BodyFinderUnitCollector::collect(Unit*& unit) {
    if (!collectors_unit_wanted(unit, _finder))
        return;
    if (_quick) {
        if (_finder.contains(unit->transform().translation(), unit_bounding_radius(*unit)))
            emit(unit);
        return;
    }
    for (size_t i = 0; i < unit->num_bodies(); ++i) {
        const ps3_name_collision::Body& body = *unit->object_at(i);
        if (!body.actor() || body.actor()->readActorFlag(NX_AF_DISABLE_COLLISION))
            continue;
        const bool inside = _finder._intersect
                                ? _finder.intersects_body(body)
                                : _finder.contains(body_object_position(body), collectors_body_radius(body));
        if (inside) {
            emit(unit);
            return;
        }
    }
}

void ExtractBodiesCollector::collect(Unit*& unit) {
    if (!collectors_unit_wanted(unit, _finder))
        return;
    for (size_t i = 0; i < unit->num_bodies(); ++i) {
        QueryBody body = unit->object_at(i);
        emit(body);
    }
}

void UnitsFromBodiesCollector::collect(QueryBody& body) {
    if (!body || !body->actor())
        return;
    Unit* unit = body->unit();
    if (!collectors_unit_wanted(unit, _finder))
        return;
    if (std::find(_passed.begin(), _passed.end(), unit) != _passed.end())
        return;
    const bool inside = _finder._intersect
                            ? _finder.intersects_body(*body)
                            : _finder.contains(body_object_position(*body), unit_bounding_radius(*unit));
    if (inside) {
        _passed.push_back(unit);
        emit(unit);
    }
}

void IgnorePhantomUnitCollector::collect(QueryBody& body) {
    if (body->unit() != _ignore_unit)
        emit(body);
}

float sort_key(const kvl::Vector3& point, QueryBody body) {
    kvl::Vector3 at;
    if (NxActor* actor = body->actor()) {
        const NxVec3 p = actor->getGlobalPosition();
        at = {p.x * 100.0f, p.y * 100.0f, p.z * 100.0f};
    } else {
        at = body_object_position(*body);
    }
    return (at - point).lensqr();
}

float sort_key(const kvl::Vector3& point, Unit* unit) { return (unit->position() - point).lensqr(); }

void ActorToBody::collect(NxActor*& actor) {
    QueryBody body = collectors_body_of(actor);
    if (!body || body->is_phantom() || !body->unit() || !body->unit()->in_slot_mask(_mask))
        return;
    emit(body);
}

void ActorToPhantom::collect(NxActor*& actor) {
    QueryBody body = collectors_body_of(actor);
    if (!body || !body->is_phantom() || !body->unit() || !body->unit()->in_slot_mask(_mask))
        return;
    emit(body);
}

void ActorToUnit::collect(NxActor*& actor) {
    QueryBody body = collectors_body_of(actor);
    if (!body || body->is_phantom() || !body->unit() || !body->unit()->in_slot_mask(_mask))
        return;
    Unit* unit = body->unit();
    emit(unit);
}

void Activate::collect(QueryBody& body) {
    if (body->motion() == ps3_name_collision::Body::DYNAMIC)
        body->wake_up(1.0f);
}

void MassCollector::collect(QueryBody& body) {
    if (body->motion() != ps3_name_collision::Body::DYNAMIC)
        return;
    if (NxActor* actor = body->actor())
        _total += actor->getMass();
    else if (const ShapeBuilder* builder = body->shape_builder())
        _total += builder->total_mass();
}

bool FindPhysicsReporter::onEvent(NxU32 count, NxShape** shapes) {
    for (NxU32 i = 0; i < count; ++i) {
        QueryBody body = collectors_body_of(&shapes[i]->getActor());
        if (!body)
            continue;
        if (!(_mode & (body->is_phantom() ? PHANTOMS : BODIES)))
            continue;
        if (query_collectors::seen_before(_seen, body))
            continue;
        _seen.push_back(body);
        _next->collect(body);
    }
    return true;
}

bool OverlapShapeHandler::onEvent(NxU32 count, NxShape** shapes) {
    for (NxU32 i = 0; i < count; ++i) {
        NxActor* actor = &shapes[i]->getActor();
        emit(actor);
    }
    return true;
}
