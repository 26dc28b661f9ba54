#include "physics/queries/query_filter.h"

#include "physics/bodies/body.h"
#include "world/unit.h"

#include <algorithm>

bool QueryFilter::accepts(const ps3_name_collision::Body* body) const {
    if (!body || !body->actor())
        return false;
    const BodyTemplate& t = body->body_template();
    if (t.ray == RayResponse::IGNORE)
        return false;
    if ((t.ray_types & _ray_types) == 0 || (t.ray_types & _excluded_ray_types) != 0)
        return false;
    Unit* unit = body->unit();
    // Bodies without a unit are not tested against the slots.
    if (unit && !unit->in_slot_mask(*this))
        return false;
    if (std::find(_ignore_bodies.begin(), _ignore_bodies.end(), body) != _ignore_bodies.end())
        return false;
    if (unit && std::find(_ignore_units.begin(), _ignore_units.end(), unit) != _ignore_units.end())
        return false;
    if (_target_body && _target_body != body)
        return false;
    if (_target_unit && _target_unit != unit)
        return false;
    return true;
}
