#pragma once
// One ray request into the world's physics scene: a segment, a trajectory
// under gravity, wind and drag, or a polyline. Each straight piece is cast
// as a thin ray, a sphere sweep (axis ray plus capsule sweep) or a bundle of
// parallel rays filling a disc. Centimetres throughout; the scene gets
// metres. Made on the caller's stack, filled, cast once, read.
#include "physics/queries/query_filter.h"
#include "physics/queries/raycast_hit.h"
#include "physics/queries/raycast_report.h"

#include "korvelx/script/binding/script_ref.h"
#include "korvelx/utility/maths/vector3.h"

#include "lua.h"

#include <array>
#include <cstdint>
#include <vector>

class PhysicsSettings;

enum RaycastKind : int32_t { RAYCAST_SEGMENT = 0, RAYCAST_TRAJECTORY = 1, RAYCAST_POINTS = 2 };

class RaycastQuery : public QueryFilter {
public:
    static constexpr int32_t SWEEP_HITS = 20;

    RaycastQuery() = default;
    ~RaycastQuery();
    RaycastQuery(const RaycastQuery&) = delete;
    RaycastQuery& operator=(const RaycastQuery&) = delete;

    RaycastHit cast(const kvl::Vector3& from, const kvl::Vector3& to);
    // An empty hit while disabled.
    RaycastHit execute();
    RaycastHit cast_segment(const kvl::Vector3& from, const kvl::Vector3& to);
    RaycastHit cast_trajectory();
    RaycastHit cast_points();

    // Fills the query from the arguments first to last of a script call;
    // errors log, disable the query and end the parse.
    void parse_script_arguments(lua_State* L, int first, int last, bool ballistic);
    // Cast and push the hit table or nil.
    int script_cast(lua_State* L);
    // Cast collecting every hit; push their tables in ascending distance.
    int script_cast_all(lua_State* L);
    void push_hit(lua_State* L);
    void push_all_hits(lua_State* L);

    // The rings of a bundle of n rays, centre first.
    static std::vector<int32_t> bundle_rings(int32_t n);

    float _sphere_cast_radius = 0.0f;
    int32_t _bundle = 0;
    kvl::ScriptRef _passed;
    kvl::Vector3 _gravity{0.0f, 0.0f, -982.0f};
    kvl::Vector3 _wind_speed;
    float _drag = 1.0f;
    kvl::Vector3 _from;
    kvl::Vector3 _to;
    kvl::Vector3 _velocity;
    std::vector<kvl::Vector3> _points;
    float _range = 0.0f;
    int32_t _kind = RAYCAST_SEGMENT;
    const char* _label = nullptr;
    bool _all_hits = false;
    std::vector<RaycastHit> _hits;
    bool _disabled = false;
    void* _user_data = nullptr;
    ScriptRaycastReport _report;
    std::vector<ScriptRaycastReport> _reports;
    int32_t _sweep_hit_count = 0;
    std::array<NxSweepQueryHit, SWEEP_HITS> _sweep_hits{};
    RaycastHit _result;
    bool _accelerated = false;

private:
    void cast_bundle(NxScene& scene, const NxGroupsMask* mask, const kvl::Vector3& from, const kvl::Vector3& to,
                     const kvl::Vector3& d, float length, bool report_passed);
    void cast_sweep(NxScene& scene, const NxGroupsMask* mask, const kvl::Vector3& from, const kvl::Vector3& to,
                    const kvl::Vector3& d, float length, bool report_passed);
    void collect_results(const kvl::Vector3& from, const kvl::Vector3& to, const kvl::Vector3& d);
    void call_passed(const kvl::Vector3& d);
    RaycastHit hit_of(const ReportHit& hit) const;
};
