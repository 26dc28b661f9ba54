// Hits on "pass" bodies go to the query's script function, nearest first,
// each with the blocking hit that ended the ray as "final".
#include "physics/bodies/body.h"
#include "physics/queries/raycast_query.h"
#include "world/unit.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include <algorithm>
#include <sstream>

namespace {

void passed_set_vector(lua_State* L, const char* key, const kvl::Vector3& value) {
    kvl::script::push_vector3_value(L, value);
    lua_setfield(L, -2, key);
}

// The seven keys of a hit table, on the table at the top.
void passed_fill(lua_State* L, const ReportHit& hit, const kvl::Vector3& from, const kvl::Vector3& ray) {
    if (hit.body)
        hit.body->push(L);
    else
        lua_pushnil(L);
    lua_setfield(L, -2, "body");
    Unit* unit = hit.body ? hit.body->unit() : nullptr;
    if (unit)
        unit->push(L);
    else
        lua_pushnil(L);
    lua_setfield(L, -2, "unit");
    lua_pushnumber(L, (hit.position - from).length());
    lua_setfield(L, -2, "distance");
    passed_set_vector(L, "position", hit.position);
    passed_set_vector(L, "hit_position", hit.hit_position);
    passed_set_vector(L, "ray", ray);
    passed_set_vector(L, "normal", hit.normal);
}

void passed_check(bool ok, const char* expression, const kvl::Vector3& v) {
    if (ok)
        return;
    std::ostringstream text;
    text << v;
    kvl::throw_check_failure("engine/application/source/physics/raycast", __LINE__, expression, text.str());
}

using PassedBodyHandle = kvl::WeakPointer<ps3_name_collision::Body>;

// A hit whose body a callback deleted keeps its place and loses its body.
void passed_forget_deleted(ReportHit& hit, const PassedBodyHandle& body) {
    if (hit.body && !body.get()) {
        hit.body = nullptr;
        hit.shape = nullptr;
    }
}

} // namespace

void RaycastQuery::call_passed(const kvl::Vector3& /*d*/) {
    std::vector<ReportHit>& passed = _report._passed_hits;
    std::stable_sort(passed.begin(), passed.end(),
                     [](const ReportHit& a, const ReportHit& b) { return a.fraction < b.fraction; });
    const float closest = _report._closest_fraction;
    passed.erase(std::find_if(passed.begin(), passed.end(), [&](const ReportHit& h) { return h.fraction >= closest; }),
                 passed.end());
    // The callback runs on the main state of the interpreter that holds it.
    lua_State* L = _passed.state();
    if (!L || passed.empty() || !_passed.can_deref(L))
        return;
    const int top = lua_gettop(L);
    const kvl::Vector3 ray = kvl::normalized_or_zero(_result.to - _result.from);
    int final_table = 0;
    if (_report._has_hit) {
        lua_newtable(L);
        passed_fill(L, _report._closest, _result.from, ray);
        final_table = lua_gettop(L);
    }
    // The callbacks may delete any body of the ray: each is held weakly, a
    // passed hit on a deleted body is not reported, and the answers that
    // follow lose the deleted bodies.
    std::vector<PassedBodyHandle> passed_bodies(passed.size());
    for (size_t i = 0; i < passed.size(); ++i)
        passed_bodies[i].set(passed[i].body);
    const PassedBodyHandle closest_body(_report._closest.body);
    std::vector<PassedBodyHandle> every_body(_report._hits.size());
    for (size_t i = 0; i < _report._hits.size(); ++i)
        every_body[i].set(_report._hits[i].body);
    for (size_t i = 0; i < passed.size(); ++i) {
        const ReportHit& hit = passed[i];
        if (hit.body && !passed_bodies[i].get())
            continue;
        passed_check(kvl::nice(hit.position), "nice(hit.pos)", hit.position);
        passed_check(kvl::nice(hit.hit_position), "nice(hit.hit_pos)", hit.hit_position);
        _passed.deref(L);
        lua_newtable(L);
        passed_fill(L, hit, _result.from, ray);
        if (final_table) {
            lua_pushvalue(L, final_table);
            lua_setfield(L, -2, "final");
        }
        lua_call(L, 1, 0);
    }
    lua_settop(L, top);
    passed_forget_deleted(_report._closest, closest_body);
    for (size_t i = 0; i < _report._hits.size(); ++i)
        passed_forget_deleted(_report._hits[i], every_body[i]);
}
