#include "navigation/navpoint.h"

#include "application/utility_script_classes.h"
#include "world/unit.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/lua_boundary.h"

#include "lua.h"

#include <cfloat>
#include <cmath>
#include <string>

Navpoint::Navpoint(NavpointVector* owner_, Unit* unit_, const kvl::Vector3& position_, kvl::idstring group_)
    : owner(owner_), unit(unit_), position(position_), group(group_) {}

bool Navpoint::less_than(const kvl::ScriptReferenceBase& other) const {
    if (!other.is_a(TYPE_ID))
        return TYPE_ID < other.type_id();
    const Navpoint& o = static_cast<const Navpoint&>(other);
    const Unit* mine = unit.get();
    const Unit* theirs = o.unit.get();
    if (mine != theirs)
        return mine < theirs;
    if (position.x != o.position.x)
        return position.x < o.position.x;
    if (position.y != o.position.y)
        return position.y < o.position.y;
    if (position.z != o.position.z)
        return position.z < o.position.z;
    return group < o.group;
}

bool Navpoint::same_place(const Navpoint& other) const {
    return unit.get() == other.unit.get() && position == other.position && group == other.group;
}

void NavpointVector::clear() {
    points.clear();
    open_chain_start = -1;
}

Navpoint& NavpointVector::add(Unit* unit, const kvl::Vector3& position, kvl::idstring group) {
    points.emplace_back(this, unit, position, group);
    const int32_t e = static_cast<int32_t>(points.size() - 1);
    if (open_chain_start == -1) {
        open_chain_start = e;
    } else {
        points[static_cast<size_t>(e - 1)].next = e;
        points[static_cast<size_t>(e)].prev = e - 1;
    }
    return points.back();
}

void NavpointVector::close_loop() {
    if (open_chain_start == -1)
        return;
    const int32_t last = static_cast<int32_t>(points.size() - 1);
    points[static_cast<size_t>(open_chain_start)].prev = last;
    points[static_cast<size_t>(last)].next = open_chain_start;
    open_chain_start = -1;
}

bool NavpointVector::contains(const Navpoint& point) const {
    for (const Navpoint& p : points)
        if (p.same_place(point))
            return true;
    return false;
}

NavpointVector* NavpointVector::copy() const {
    auto* made = new NavpointVector();
    made->points = points;
    made->open_chain_start = open_chain_start;
    for (Navpoint& p : made->points)
        p.owner = made;
    return made;
}

const Navpoint* NavpointVector::closest_segment(const kvl::Vector3& q) const {
    float best = FLT_MAX;
    const Navpoint* found = nullptr;
    for (const Navpoint& p : points) {
        if (p.next < 0 || static_cast<size_t>(p.next) >= points.size())
            continue;
        const kvl::Vector3& a = p.position;
        const kvl::Vector3& b = points[static_cast<size_t>(p.next)].position;
        const kvl::Vector3 ab = b - a;
        const float t = kvl::dot(q - a, ab) / kvl::dot(ab, ab);
        // A segment of no length gives no t, and so no distance.
        if (std::isnan(t))
            continue;
        const kvl::Vector3 nearest = t <= 0.0f ? a : t >= 1.0f ? b : a + ab * t;
        const kvl::Vector3 d = q - nearest;
        const float distance = kvl::dot(d, d);
        if (distance < best) {
            best = distance;
            found = &p;
        }
    }
    return found;
}

namespace {
namespace navpoint_stubs {

Navpoint& point(lua_State* L, const char* method) { return *kvl::script::stub_object<Navpoint>(L, method); }

NavpointVector& vector(lua_State* L, const char* method) {
    return *kvl::script::stub_object<NavpointVector>(L, method);
}

int push_or_nil(lua_State* L, const Navpoint* p) {
    if (p)
        const_cast<Navpoint*>(p)->push(L);
    else
        lua_pushnil(L);
    return 1;
}

// The point at an index of its vector, or null outside it.
const Navpoint* at(const NavpointVector* owner, int64_t index) {
    if (!owner || index < 0 || static_cast<uint64_t>(index) >= owner->points.size())
        return nullptr;
    return &owner->points[static_cast<size_t>(index)];
}

int unit(lua_State* L) {
    Unit* u = point(L, "unit").unit.get();
    if (!u) {
        lua_pushnil(L);
        return 1;
    }
    u->push(L);
    return 1;
}

int prev(lua_State* L) {
    const Navpoint& p = point(L, "prev");
    return push_or_nil(L, at(p.owner, p.prev));
}

int next(lua_State* L) {
    const Navpoint& p = point(L, "next");
    return push_or_nil(L, at(p.owner, p.next));
}

int pos(lua_State* L) { return kvl::script::push_vector3(L, point(L, "pos").position); }
int group(lua_State* L) { return kvl::script::push_text(L, point(L, "group").group.c_str()); }
int is_normal(lua_State* L) { return kvl::script::push_bool(L, point(L, "is_normal").kind == Navpoint::NORMAL); }
int is_goal(lua_State* L) { return kvl::script::push_bool(L, point(L, "is_goal").kind == Navpoint::GOAL); }
int is_enter(lua_State* L) { return kvl::script::push_bool(L, point(L, "is_enter").kind == Navpoint::ENTER); }

int set_normal(lua_State* L) {
    point(L, "set_normal").kind = Navpoint::NORMAL;
    return 0;
}
int set_goal(lua_State* L) {
    point(L, "set_goal").kind = Navpoint::GOAL;
    return 0;
}
int set_enter(lua_State* L) {
    point(L, "set_enter").kind = Navpoint::ENTER;
    return 0;
}

int clear(lua_State* L) {
    vector(L, "clear").clear();
    return 0;
}

int add(lua_State* L) {
    NavpointVector& v = vector(L, "add");
    Unit* u = kvl::script::reference_cast<Unit>(L, 2);
    const kvl::Vector3 position = kvl::script::finite_vector(L, 3, "NavpointVector:add", "position");
    const kvl::idstring group =
        lua_isnoneornil(L, 4) ? kvl::idstring() : kvl::script::name_argument(L, 4, "NavpointVector:add", "group");
    v.add(u, position, group).push(L);
    return 1;
}

int close_loop(lua_State* L) {
    vector(L, "close_loop").close_loop();
    return 0;
}

int size(lua_State* L) {
    return kvl::script::push_number(L, static_cast<float>(vector(L, "size").points.size()));
}

int get(lua_State* L) {
    const NavpointVector& v = vector(L, "get");
    const double index = lua_tonumber(L, 2);
    // Outside the points (or no whole number): nothing to answer.
    if (!(index >= 0.0 && index < static_cast<double>(v.points.size())) || index != std::floor(index)) {
        lua_pushnil(L);
        return 1;
    }
    return push_or_nil(L, at(&v, static_cast<int64_t>(index)));
}

int back(lua_State* L) {
    const NavpointVector& v = vector(L, "back");
    return push_or_nil(L, v.points.empty() ? nullptr : &v.points.back());
}

int contains(lua_State* L) {
    const NavpointVector& v = vector(L, "contains");
    const Navpoint* p = kvl::script::reference_cast<Navpoint>(L, 2);
    return kvl::script::push_bool(L, p && v.contains(*p));
}

int copy(lua_State* L) {
    vector(L, "copy").copy()->push(L);
    return 1;
}

int closest_segment(lua_State* L) {
    const NavpointVector& v = vector(L, "closest_segment");
    const kvl::Vector3 q = kvl::script::finite_vector(L, 2, "NavpointVector:closest_segment", "position");
    return push_or_nil(L, v.closest_segment(q));
}

int navpoint_vector(lua_State* L) {
    kvl::script::stub_object<ScriptOpt>(L, "navpoint_vector");
    (new NavpointVector())->push(L);
    return 1;
}

} // namespace navpoint_stubs
} // namespace

void Navpoint::register_script_methods(kvl::script::ClassBinding<Navpoint>& binding) {
    namespace stubs = navpoint_stubs;
    binding.function("unit", kvl::lua_guarded<stubs::unit>);
    binding.function("prev", kvl::lua_guarded<stubs::prev>);
    binding.function("next", kvl::lua_guarded<stubs::next>);
    binding.function("pos", kvl::lua_guarded<stubs::pos>);
    binding.function("group", kvl::lua_guarded<stubs::group>);
    binding.function("is_normal", kvl::lua_guarded<stubs::is_normal>);
    binding.function("is_goal", kvl::lua_guarded<stubs::is_goal>);
    binding.function("is_enter", kvl::lua_guarded<stubs::is_enter>);
    binding.function("set_normal", kvl::lua_guarded<stubs::set_normal>);
    binding.function("set_goal", kvl::lua_guarded<stubs::set_goal>);
    binding.function("set_enter", kvl::lua_guarded<stubs::set_enter>);
}

void NavpointVector::register_script_methods(kvl::script::ClassBinding<NavpointVector>& binding) {
    namespace stubs = navpoint_stubs;
    binding.function("clear", kvl::lua_guarded<stubs::clear>);
    binding.function("add", kvl::lua_guarded<stubs::add>);
    binding.function("close_loop", kvl::lua_guarded<stubs::close_loop>);
    binding.function("size", kvl::lua_guarded<stubs::size>);
    binding.function("get", kvl::lua_guarded<stubs::get>);
    binding.function("back", kvl::lua_guarded<stubs::back>);
    binding.function("contains", kvl::lua_guarded<stubs::contains>);
    binding.function("copy", kvl::lua_guarded<stubs::copy>);
    binding.function("closest_segment", kvl::lua_guarded<stubs::closest_segment>);
}

void ScriptOpt::register_script_methods(kvl::script::ClassBinding<ScriptOpt>& binding) {
    binding.function("navpoint_vector", kvl::lua_guarded<navpoint_stubs::navpoint_vector>);
}
