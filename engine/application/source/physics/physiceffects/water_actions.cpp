#include "physics/physiceffects/water_actions.h"

#include "physics/bodies/body.h"
#include "physics/movers/mover.h"
#include "physics/physiceffects/effect_manager.h"
#include "physics/queries/raycast_debug.h"
#include "physics/shapes/shape_builder.h"
#include "scene/models/water_sampler.h"
#include "world/unit.h"
#include "world/world.h"

#include "korvelx/drawing/line_object3d.h"
#include "korvelx/script/binding/script_callback.h"
#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/stack_guard.h"
#include "korvelx/script/binding/var.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/log.h"

#include "lauxlib.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace PhysicsEffects {

using ps3_name_collision::Body;

namespace water_detail {

bool finite(const kvl::Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

kvl::Vector3 unit_or_zero(const kvl::Vector3& v) {
    const float length = v.length();
    return length < 0.0001f ? kvl::Vector3() : v * (1.0f / length);
}

bool below(const kvl::Vector3& v, const kvl::Vector3& point, const kvl::Vector3& normal) {
    return kvl::dot(v - point, normal) < 0.0f;
}

// Where the edge from a to b meets the plane; its midpoint when it runs
// along the plane.
kvl::Vector3 crossing(const kvl::Vector3& a, const kvl::Vector3& b, const kvl::Vector3& point,
                      const kvl::Vector3& normal) {
    const float denominator = kvl::dot(normal, b - a);
    if (denominator == 0.0f)
        return (a + b) * 0.5f;
    const float t = (kvl::dot(normal, point) - kvl::dot(normal, a)) / denominator;
    return a + (b - a) * t;
}

// The tetrahedron cut off at the vertex by the plane: the vertex and the
// crossings of its three edges.
VolumePart corner_piece(const kvl::Vector3& vertex, const kvl::Vector3& n1, const kvl::Vector3& n2,
                        const kvl::Vector3& n3, const kvl::Vector3& point, const kvl::Vector3& normal) {
    return tetrahedron_part(vertex, crossing(vertex, n1, point, normal), crossing(vertex, n2, point, normal),
                            crossing(vertex, n3, point, normal));
}

constexpr uint32_t dry_colour = 0x80808080u, wet_colour = 0xFFFFFF00u;

void draw_tetrahedron(kvl::LineObject3D* lines, const kvl::Vector3& a, const kvl::Vector3& b, const kvl::Vector3& c,
                      const kvl::Vector3& d, uint32_t argb) {
    if (!lines)
        return;
    lines->add_line(a, b, argb);
    lines->add_line(a, c, argb);
    lines->add_line(a, d, argb);
    lines->add_line(b, c, argb);
    lines->add_line(b, d, argb);
    lines->add_line(c, d, argb);
}

// The debug lines the water draws into while "show_water" is on, or null.
kvl::LineObject3D* water_lines() {
    thread_local DebugFlagWatch show_water("show_water");
    return show_water.on() ? raycast_line_object(0) : nullptr;
}

// A deferred call of the effect's function with (what, thing, number,
// position, normal, level); nothing without a world or a live function.
void queue_callback(EffectManager& env, const kvl::ScriptRef& callback, const char* what,
                    kvl::ScriptReferenceBase& thing, float number, const kvl::Vector3& position,
                    const kvl::Vector3& normal, float level) {
    World* world = env.world();
    if (!world || callback.empty() || !callback.can_deref())
        return;
    lua_State* L = callback.state();
    kvl::script::StackGuard guard(L);
    kvl::ScriptCallback call(callback);
    auto keep = [&](auto push) {
        push();
        call.arguments().emplace_back(L, -1);
        lua_pop(L, 1);
    };
    keep([&] { lua_pushstring(L, what); });
    keep([&] { thing.push(L); });
    keep([&] { lua_pushnumber(L, number); });
    keep([&] { kvl::script::push_vector3(L, position); });
    keep([&] { kvl::script::push_vector3(L, normal); });
    keep([&] { lua_pushnumber(L, level); });
    world->queue_script_call(std::move(call));
}

kvl::Vector3 vector_argument(lua_State* L, int index, const char* command, const char* what) {
    kvl::ScriptVector3 v;
    if (!kvl::script::value_copy(L, index, v))
        luaL_error(L, "physic_effect_command: %s: the %s must be a vector", command, what);
    if (!finite(v))
        luaL_error(L, "physic_effect_command: %s: the %s must be finite", command, what);
    return v;
}

} // namespace water_detail

VolumePart combine(const VolumePart& a, const VolumePart& b) {
    const float total = a.volume + b.volume;
    if (!(total > 0.0f))
        return {};
    return {total, (a.centroid * a.volume + b.centroid * b.volume) * (1.0f / total)};
}

VolumePart remove(const VolumePart& a, const VolumePart& b) {
    const float difference = a.volume - b.volume;
    if (difference == 0.0f)
        return {};
    return {difference, (a.centroid * a.volume - b.centroid * b.volume) * (1.0f / difference)};
}

VolumePart tetrahedron_part(const kvl::Vector3& a, const kvl::Vector3& b, const kvl::Vector3& c,
                            const kvl::Vector3& d) {
    const float determinant = kvl::dot(b - a, kvl::cross(c - a, d - a));
    return {std::fabs(determinant) * 0.16666667f, (a + b + c + d) * 0.25f};
}

VolumePart clip_tetrahedron(const std::array<kvl::Vector3, 4>& v, const kvl::Vector3& point,
                            const kvl::Vector3& normal, kvl::LineObject3D* lines) {
    using water_detail::below;
    using water_detail::draw_tetrahedron;
    using water_detail::dry_colour;
    using water_detail::wet_colour;
    using water_detail::crossing;
    int wet[4], dry[4];
    int num_wet = 0, num_dry = 0;
    for (int i = 0; i < 4; ++i) {
        if (below(v[i], point, normal))
            wet[num_wet++] = i;
        else
            dry[num_dry++] = i;
    }
    // With three wet vertices the whole is drawn wet and its dry corner as
    // the dry remainder.
    draw_tetrahedron(lines, v[0], v[1], v[2], v[3], num_wet >= 3 ? wet_colour : dry_colour);
    switch (num_wet) {
    case 0: return {};
    case 4: return tetrahedron_part(v[0], v[1], v[2], v[3]);
    case 1: {
        const kvl::Vector3& a = v[wet[0]];
        const kvl::Vector3 b = crossing(a, v[dry[0]], point, normal), c = crossing(a, v[dry[1]], point, normal),
                           d = crossing(a, v[dry[2]], point, normal);
        draw_tetrahedron(lines, a, b, c, d, wet_colour);
        return tetrahedron_part(a, b, c, d);
    }
    case 3: {
        const kvl::Vector3& a = v[dry[0]];
        const kvl::Vector3 b = crossing(a, v[wet[0]], point, normal), c = crossing(a, v[wet[1]], point, normal),
                           d = crossing(a, v[wet[2]], point, normal);
        draw_tetrahedron(lines, a, b, c, d, dry_colour);
        return remove(tetrahedron_part(v[0], v[1], v[2], v[3]), tetrahedron_part(a, b, c, d));
    }
    default: {
        // A wedge: the wet edge a-b and, across from it on the plane, the
        // crossings of the four edges to the dry vertices c and d.
        const kvl::Vector3& a = v[wet[0]];
        const kvl::Vector3& b = v[wet[1]];
        const kvl::Vector3& c = v[dry[0]];
        const kvl::Vector3& d = v[dry[1]];
        const kvl::Vector3 ac = crossing(a, c, point, normal), ad = crossing(a, d, point, normal);
        const kvl::Vector3 bc = crossing(b, c, point, normal), bd = crossing(b, d, point, normal);
        draw_tetrahedron(lines, a, ac, ad, bd, wet_colour);
        draw_tetrahedron(lines, a, ac, bc, bd, wet_colour);
        draw_tetrahedron(lines, a, b, bc, bd, wet_colour);
        VolumePart part = tetrahedron_part(a, ac, ad, bd);
        part = combine(part, tetrahedron_part(a, ac, bc, bd));
        return combine(part, tetrahedron_part(a, b, bc, bd));
    }
    }
}

VolumePart submerged_box_volume(const kvl::OOBB& box, const kvl::Vector3& point, const kvl::Vector3& normal,
                                bool every_case_split, kvl::LineObject3D* lines) {
    std::array<kvl::Vector3, 8> corners;
    int num_wet = 0, wet_corner = -1, dry_corner = -1;
    for (int k = 0; k < 8; ++k) {
        corners[k] = box.corner(k);
        if (water_detail::below(corners[k], point, normal)) {
            ++num_wet;
            wet_corner = k;
        } else {
            dry_corner = k;
        }
    }
    if (num_wet == 0)
        return {};
    // The edges of the axes carry any scale of the box's transform.
    const kvl::Vector3 h = box.half_extents();
    const float whole = 8.0f * h.x * box.axis(0).length() * h.y * box.axis(1).length() * h.z * box.axis(2).length();
    if (num_wet == 8)
        return {whole, box.centre()};
    // Corners whose index differs in one bit are neighbours.
    auto corner_tetrahedron = [&](int k) {
        return water_detail::corner_piece(corners[k], corners[k ^ 1], corners[k ^ 2], corners[k ^ 4], point, normal);
    };
    if (!every_case_split && num_wet == 1)
        return corner_tetrahedron(wet_corner);
    if (!every_case_split && num_wet == 7)
        return remove({whole, box.centre()}, corner_tetrahedron(dry_corner));
    // Five tetrahedra: one at each corner whose three signs multiply to +1
    // (an odd count of set bits) with its three neighbours, and the central
    // one of the four other corners.
    VolumePart total;
    for (int k : {1, 2, 4, 7})
        total = combine(total, clip_tetrahedron({corners[k], corners[k ^ 1], corners[k ^ 2], corners[k ^ 4]}, point,
                                                normal, lines));
    return combine(total, clip_tetrahedron({corners[0], corners[3], corners[5], corners[6]}, point, normal, lines));
}

WaterSurface WaterActionInstance::surface_at(EffectManager& env, const EffectTarget& target,
                                             const kvl::Vector3& position) {
    WaterSurface surface;
    if (auto* sampler = dynamic_cast<WaterSamplerInterface*>(target.object.get())) {
        WaterSample sample;
        sampler->sample(sample, position);
        surface.level = sample.height;
        surface.normal = sample.normal;
        surface.velocity = sample.velocity * 0.01f;
        return surface;
    }
    surface.level = env.evaluate_vector(_action->level).z;
    surface.velocity = env.evaluate_vector(_action->velocity) * 0.01f;
    surface.normal = env.evaluate_vector(_action->normal);
    return surface;
}

bool WaterActionInstance::raycast_surface(EffectManager& env, const EffectTarget& target, const kvl::Vector3& from,
                                          const kvl::Vector3& to, float distance, kvl::Vector3& hit) {
    if (auto* sampler = dynamic_cast<WaterSamplerInterface*>(target.object.get()))
        return sampler->intersect(from, to, distance, hit);
    const float level = env.evaluate_vector(_action->level).z;
    if (to.z == from.z || !std::isfinite(level))
        return false;
    const float s = (level - from.z) / (to.z - from.z);
    if (!(s >= 0.0f && s <= 1.0f))
        return false;
    hit = from + (to - from) * s;
    return true;
}

void WaterActionInstance::apply_to_body(EffectManager& env, Body& body, const EffectTarget& target,
                                        kvl::ScriptRef callback) {
    const WaterSurface surface = surface_at(env, target, body.position());
    // A surface an expression made unusable files nothing.
    if (!std::isfinite(surface.level) || !water_detail::finite(surface.velocity) ||
        !water_detail::finite(surface.normal))
        return;
    env.water_contacts().register_body(body, surface, _action, callback);
}

void WaterActionInstance::apply_to_unit(EffectManager& env, Unit& unit, const EffectTarget& target,
                                        kvl::ScriptRef callback) {
    if (unit.active_mover()) {
        const WaterSurface surface = surface_at(env, target, unit.position());
        if (!std::isfinite(surface.level) || !water_detail::finite(surface.velocity) ||
            !water_detail::finite(surface.normal))
            return;
        env.water_contacts().register_unit(unit, surface, _action, callback);
        return;
    }
    for (Body* body : unit.body_list())
        apply_to_body(env, *body, target, callback);
}

bool WaterActionInstance::contains(EffectManager& env, const EffectTarget& target, const kvl::Vector3& position) {
    return surface_at(env, target, position).level > position.z;
}

bool WaterActionInstance::has_command(const std::string& name) const { return name == "level" || name == "raycast"; }

PhysicEffectResults WaterActionInstance::command(EffectManager& env, const EffectTarget& target,
                                                 const std::string& name, lua_State* L, int first, int last) {
    const int top = lua_gettop(L);
    if (name == "level") {
        const kvl::Vector3 position = water_detail::vector_argument(L, first, "level", "position");
        lua_pushnumber(L, surface_at(env, target, position).level);
        return {L, top + 1, top + 1};
    }
    if (name == "raycast") {
        const kvl::Vector3 from = water_detail::vector_argument(L, first, "raycast", "start");
        const kvl::Vector3 to = water_detail::vector_argument(L, first + 1, "raycast", "end");
        float distance = 10.0f;
        if (first + 2 <= last && !lua_isnil(L, first + 2)) {
            const lua_Number number = lua_tonumber(L, first + 2);
            if (lua_type(L, first + 2) != LUA_TNUMBER || !std::isfinite(number))
                luaL_error(L, "physic_effect_command: raycast: the distance must be a finite number");
            distance = static_cast<float>(number);
        }
        kvl::Vector3 hit;
        if (!raycast_surface(env, target, from, to, distance, hit))
            return {L, top + 1, top};
        kvl::script::push_vector3(L, hit);
        return {L, top + 1, top + 1};
    }
    return {L, top + 1, top};
}

namespace water_detail {

// Files the surface for the key: a contact not filed yet this step takes
// it, a filed one only when the new level is higher.
template <class Key>
void file(std::map<Key*, WaterContact>& table, Key& key, kvl::WeakPointer<Key> WaterContact::*thing,
          const WaterSurface& surface, WaterAction* action, const kvl::ScriptRef& callback) {
    WaterContact& contact = table[&key];
    // A thing made where a gone one was is not that one.
    if ((contact.*thing).get() != &key) {
        contact = WaterContact();
        (contact.*thing).set(&key);
    }
    if (contact.touched && !(surface.level > contact.level))
        return;
    contact.level = surface.level;
    contact.velocity = surface.velocity;
    contact.normal = surface.normal;
    contact.action = action;
    contact.callback = callback;
    contact.touched = true;
}

} // namespace water_detail

WaterContacts::~WaterContacts() { clear(); }

void WaterContacts::clear() {
    _units.clear();
    _bodies.clear();
}

void WaterContacts::register_unit(Unit& unit, const WaterSurface& surface, WaterAction* action,
                                  const kvl::ScriptRef& callback) {
    water_detail::file(_units, unit, &WaterContact::unit, surface, action, callback);
}

void WaterContacts::register_body(Body& body, const WaterSurface& surface, WaterAction* action,
                                  const kvl::ScriptRef& callback) {
    water_detail::file(_bodies, body, &WaterContact::body, surface, action, callback);
}

namespace water_detail {

// What no action filed this step goes; the rest waits for the next step's filing.
template <class Table>
void drop_untouched(Table& table) {
    for (auto it = table.begin(); it != table.end();) {
        if (!it->second.touched) {
            it = table.erase(it);
        } else {
            it->second.touched = false;
            ++it;
        }
    }
}

} // namespace water_detail

void WaterContacts::update(EffectManager& env) {
    for (auto& [unit, contact] : _units)
        process_unit(env, contact);
    for (auto& [body, contact] : _bodies)
        process_body(env, contact);
    water_detail::drop_untouched(_units);
    water_detail::drop_untouched(_bodies);
}

void WaterContacts::process_unit(EffectManager& env, WaterContact& contact) {
    Unit* unit = contact.unit.get();
    if (!unit)
        return;
    const int32_t change = contact.touched
                               ? unit->set_water_level(contact.level, contact.velocity, contact.normal)
                               : unit->set_water_level(-std::numeric_limits<float>::max(), kvl::Vector3(),
                                                       kvl::Vector3(0.0f, 0.0f, 1.0f));
    const kvl::Vector3 at = unit->position();
    if (contact.touched && contact.level > at.z && unit->active_mover())
        if (kvl::LineObject3D* lines = water_detail::water_lines())
            lines->add_cylinder(at, kvl::Vector3(at.x, at.y, contact.level), unit->active_mover()->radius(),
                                0xFF9999FFu, 20, 4, 10);
    if (change == 1)
        water_detail::queue_callback(env, contact.callback, "enter", *unit, unit->water_fraction(), unit->position(),
                                     contact.normal, contact.level);
    else if (change == 2)
        water_detail::queue_callback(env, contact.callback, "exit", *unit, 0.0f, unit->position(), contact.normal,
                                     contact.level);
}

void WaterContacts::process_body(EffectManager& env, WaterContact& contact) {
    using water_detail::queue_callback;
    Body* body = contact.body.get();
    if (!body)
        return;
    const kvl::Vector3 com = body->center_of_mass_position();
    auto leave = [&](const kvl::Vector3& where) {
        if (body->set_water_state(0.0f, nullptr, nullptr, kvl::idstring("")) != 0)
            queue_callback(env, contact.callback, "exit", *body, 0.0f, where, contact.normal, contact.level);
    };
    if (!contact.touched) {
        leave(com);
        return;
    }
    WaterAction& action = *contact.action;
    // A body without shapes has no box to float, one without mass no
    // density: each is named once while it stays in the water.
    const float M = body->mass();
    const float V_w = body->water_volume() * 1e-6f;
    if (body->shape_builder()->shape_entries().empty() || !(M > 0.0f) || !(V_w > 0.0f) || !std::isfinite(V_w)) {
        if (!contact.reported) {
            kvl::log_err << "[PhysicEffects] Body " << body->body_name()
                         << (body->shape_builder()->shape_entries().empty() ? " has no shapes" : " has no mass")
                         << " and does not float" << std::endl;
            contact.reported = true;
        }
        return;
    }
    const float rho = env.evaluate(action.density);
    const kvl::Vector3 g = env.evaluate_vector(action.gravity);
    const float k_v = env.evaluate(action.velocity_damp);
    const float k_r = env.evaluate(action.rotation_damp);
    if (!std::isfinite(rho) || !water_detail::finite(g) || !std::isfinite(k_v) || !std::isfinite(k_r))
        return;

    const kvl::OOBB box = body->oobb();
    const kvl::Vector3 half = box.half_extents();
    const float hx = half.x * box.axis(0).length(), hy = half.y * box.axis(1).length(),
                hz = half.z * box.axis(2).length();
    const kvl::Vector3 X = water_detail::unit_or_zero(box.axis(0)), Y = water_detail::unit_or_zero(box.axis(1)),
                       Z = water_detail::unit_or_zero(box.axis(2));
    const float V_box = 8.0f * hx * hy * hz * 1e-6f;
    const float fill = V_box > 0.0f ? V_w / V_box : 0.0f;
    const float rho_b = M / V_w;
    const kvl::Vector3 v = body->velocity() * 0.01f;

    // A heavy body lying still is left alone, so that it can come to rest;
    // it still reports how far its bounds reach under the level.
    if (rho_b / rho > 1.1f && v.length() < 0.1f) {
        float z_min = std::numeric_limits<float>::max(), z_max = -z_min;
        kvl::Vector3 low(z_min, z_min, z_min), high(z_max, z_max, z_max);
        for (int k = 0; k < 8; ++k) {
            const kvl::Vector3 c = box.corner(k);
            low = kvl::Vector3(std::min(low.x, c.x), std::min(low.y, c.y), std::min(low.z, c.z));
            high = kvl::Vector3(std::max(high.x, c.x), std::max(high.y, c.y), std::max(high.z, c.z));
        }
        const float span = high.z - low.z;
        const float f = span > 0.0f ? std::clamp((contact.level - low.z) / span, 0.0f, 1.0f)
                                    : (contact.level > low.z ? 1.0f : 0.0f);
        const kvl::Vector3 P((low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, contact.level);
        if (f > 0.0f) {
            if (body->set_water_state(f, &P, &contact.normal, action.surface) != 0)
                queue_callback(env, contact.callback, "enter", *body, f, P, contact.normal, contact.level);
        } else {
            leave(P);
        }
        return;
    }

    const kvl::Vector3 n = water_detail::unit_or_zero(contact.normal);
    const kvl::Vector3 C = box.centre();
    kvl::LineObject3D* lines = water_detail::water_lines();
    const VolumePart wet = submerged_box_volume(box, kvl::Vector3(C.x, C.y, contact.level), n, lines != nullptr, lines);
    if (!(wet.volume > 0.0f)) {
        leave(com);
        return;
    }
    const float V_sub = wet.volume * fill * 1e-6f;
    const float f = V_sub / V_w;
    if (body->set_water_state(f, &wet.centroid, &contact.normal, action.surface) != 0)
        queue_callback(env, contact.callback, "enter", *body, f, wet.centroid, contact.normal, contact.level);

    const kvl::Vector3 F_b = g * (-V_sub * rho);
    const kvl::Vector3 F_g = g * M;
    if (Unit* unit = body->unit(); unit && unit->in_slot_mask(action.no_drift_slots)) {
        contact.velocity.x = 0.0f;
        contact.velocity.y = 0.0f;
    }
    const float dt = env.step_time();
    const kvl::Vector3 u = v - contact.velocity;
    const kvl::Vector3 u_p = u + (F_g + F_b) * (dt / M);
    const kvl::Vector3 d = water_detail::unit_or_zero(u);
    const float A = 0.0001f * 4.0f *
                    (hy * hz * std::fabs(kvl::dot(d, X)) + hx * hz * std::fabs(kvl::dot(d, Y)) +
                     hx * hy * std::fabs(kvl::dot(d, Z)));
    // The drag at the end of the step: its size depends on the speed it
    // leaves, so a few rounds settle it.
    kvl::Vector3 F_d;
    if (kvl::dot(u_p, u_p) > 0.0f) {
        float s = u_p.length();
        for (int round = 0; round < 5; ++round) {
            const float c = 0.25f * rho * k_v * A * (s + 1.0f);
            F_d = u_p * (-c / (1.0f + c * dt / M));
            const float s_next = (u + (F_g + F_b + F_d) * (dt / M)).length();
            const float ratio = s > 0.0f ? s_next / s : 0.0f;
            if (std::fabs(s - s_next) < 0.1f || (s > 0.0f && ratio > 0.9f && ratio < 1.1f))
                break;
            s = s_next;
        }
    }
    const kvl::Vector3 w = body->angular_velocity();
    const float a = std::clamp(w.length(), 0.0f, 1.0f);
    const kvl::Vector3 F = F_b + F_d;
    if (water_detail::finite(F))
        body->add_force_at(F, wet.centroid * (1.0f - a) + com * a);
    body->rot_accelerate(w * (-5.0f * k_r));
    if (lines) {
        lines->add_line(wet.centroid, wet.centroid + F_b * (10.0f / M), 0xFFFF0000u);
        lines->add_line(com, com + F_d * (10.0f / M), 0xFF00FFFFu);
    }
}

} // namespace PhysicsEffects
