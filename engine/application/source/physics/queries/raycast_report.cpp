#include "physics/queries/raycast_report.h"

#include "physics/bodies/body.h"
#include "physics/queries/query_filter.h"

#include <cmath>

namespace {

kvl::Vector3 report_cm(const NxVec3& v) { return {v.x * 100.0f, v.y * 100.0f, v.z * 100.0f}; }

ps3_name_collision::Body* report_body_of(NxShape* shape) {
    return shape ? static_cast<ps3_name_collision::Body*>(shape->getActor().userData) : nullptr;
}

} // namespace

ScriptRaycastReport::ScriptRaycastReport(const QueryFilter* query, bool report_passed, bool all_hits,
                                         const kvl::Vector3& from, const kvl::Vector3& to) {
    reset(query, report_passed, all_hits, from, to);
}

void ScriptRaycastReport::reset(const QueryFilter* query, bool report_passed, bool all_hits, const kvl::Vector3& from,
                                const kvl::Vector3& to) {
    _query = query;
    _report_passed = report_passed;
    _all_hits = all_hits;
    _from = from;
    _to = to;
    _has_hit = false;
    _closest_fraction = 1.0f;
    _length = (to - from).length();
}

bool ScriptRaycastReport::onHit(const NxRaycastHit& raw) {
    ReportHit hit;
    hit.fraction = raw.distance / (_length * 0.01f);
    hit.position = hit.hit_position = report_cm(raw.worldImpact);
    hit.normal = {raw.worldNormal.x, raw.worldNormal.y, raw.worldNormal.z};
    hit.shape = raw.shape;
    hit.body = report_body_of(raw.shape);
    return add_hit(hit);
}

bool ScriptRaycastReport::onEvent(NxU32 count, NxSweepQueryHit* hits) {
    for (NxU32 i = 0; i < count; ++i) {
        const NxSweepQueryHit& raw = hits[i];
        ReportHit hit;
        hit.fraction = raw.t;
        hit.position = _from * (1.0f - raw.t) + _to * raw.t;
        hit.hit_position = report_cm(raw.point);
        hit.normal = {raw.normal.x, raw.normal.y, raw.normal.z};
        if (!kvl::nice(hit.normal))
            hit.normal = kvl::normalized_or_zero(_from - _to);
        hit.shape = raw.hitShape;
        hit.body = report_body_of(raw.hitShape);
        if (!add_hit(hit))
            break;
    }
    return true;
}

bool ScriptRaycastReport::add_hit(const ReportHit& hit) {
    if (!std::isfinite(hit.fraction) || !kvl::nice(hit.position) || !kvl::nice(hit.normal))
        return true;
    if (!_query || !_query->accepts(hit.body))
        return true;
    if (_all_hits)
        _hits.push_back(hit);
    if (hit.fraction > _closest_fraction)
        return true;
    switch (hit.body->body_template().ray) {
    case RayResponse::BLOCK:
        _closest = hit;
        _has_hit = true;
        _closest_fraction = hit.fraction;
        break;
    case RayResponse::PASS:
        if (_report_passed)
            _passed_hits.push_back(hit);
        break;
    default:
        break;
    }
    return true;
}
