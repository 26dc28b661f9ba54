#include "particlesystem/simulators.h"

#include "korvelx/utility/error.h"

#include <algorithm>

namespace effects_tng {

void ParticleBounds::grow(const Vec4& p) {
    min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z), std::min(min.w, p.w)};
    max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z), std::max(max.w, p.w)};
}

bool ParticleBounds::valid() const {
    const float empty = 3.4028235e38f;
    return !(min.x == empty && min.y == empty && min.z == empty && min.w == empty);
}

unsigned char* take_state(StateCursor& cursor) {
    KVL_CHECK_MSG(cursor.next != cursor.end, "Simulator took a state it did not declare");
    return cursor.base + (cursor.next++)->offset;
}

kvl::idstring teleport_event_name() {
    static const kvl::idstring name("teleport");
    return name;
}
kvl::idstring tick_event_name() {
    static const kvl::idstring name("tick");
    return name;
}
kvl::idstring collision_event_name() {
    static const kvl::idstring name("collision");
    return name;
}
kvl::idstring particle_collision_event_name() {
    static const kvl::idstring name("particleparticle_collision");
    return name;
}

namespace {
Vec4 turned(const SpawnFrame& frame, const Vec4& v, const float* base) {
    const auto& r = frame.rotation.m;
    float out[4];
    for (int i = 0; i < 4; ++i)
        out[i] = base[i] + v.x * r[0][i] + v.y * r[1][i] + v.z * r[2][i] + r[3][i];
    return {out[0], out[1], out[2], out[3]};
}
} // namespace

Vec4 frame_point(const SpawnFrame& frame, const Vec4& p) {
    return turned(frame, p, frame.origin);
}

Vec4 frame_direction(const SpawnFrame& frame, const Vec4& d) {
    static const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    return turned(frame, d, zero);
}

} // namespace effects_tng
