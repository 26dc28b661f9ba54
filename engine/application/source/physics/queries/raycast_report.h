#pragma once
// Receives the raw hits of one ray or sweep, in centimetres, filters them
// through the query and keeps the closest blocking hit, the passed hits and
// on request every hit.
#include "platform/physics/nx_scene.h"

#include "korvelx/utility/maths/vector3.h"

#include <vector>

class QueryFilter;
namespace ps3_name_collision {
class Body;
}

struct ReportHit {
    float fraction = 0.0f;
    kvl::Vector3 position;
    kvl::Vector3 hit_position;
    kvl::Vector3 normal;
    NxShape* shape = nullptr;
    ps3_name_collision::Body* body = nullptr;
};

class ScriptRaycastReport : public NxUserRaycastReport, public NxUserEntityReport<NxSweepQueryHit> {
public:
    ScriptRaycastReport() = default;
    ScriptRaycastReport(const QueryFilter* query, bool report_passed, bool all_hits, const kvl::Vector3& from,
                        const kvl::Vector3& to);
    ScriptRaycastReport(const ScriptRaycastReport&) = default;
    ScriptRaycastReport& operator=(const ScriptRaycastReport&) = default;

    // Clears the hit, not the two lists.
    void reset(const QueryFilter* query, bool report_passed, bool all_hits, const kvl::Vector3& from,
               const kvl::Vector3& to);

    bool onHit(const NxRaycastHit& hit) override;
    bool onEvent(NxU32 count, NxSweepQueryHit* hits) override;
    // Always true: the query goes on.
    bool add_hit(const ReportHit& hit);

    const QueryFilter* _query = nullptr;
    bool _report_passed = false;
    bool _all_hits = false;
    kvl::Vector3 _from;
    kvl::Vector3 _to;
    float _length = 0.0f;
    bool _has_hit = false;
    ReportHit _closest;
    float _closest_fraction = 1.0f;
    std::vector<ReportHit> _passed_hits;
    std::vector<ReportHit> _hits;
    kvl::Vector3 _bundle_offset;
    float _bundle_depth = 0.0f;
};
