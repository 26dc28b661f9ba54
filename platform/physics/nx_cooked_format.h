#pragma once
// The cooked mesh bytes, little-endian:
//   "KVLM", version (u32), kind (u32), flags (u32),
//   vertex count (u32), second count (u32), third count (u32),
//   floats, then 16-bit words.
// Convex: second = polygons, third = corner indices; floats = vertices, then
// a plane (normal, d) per polygon; words = each polygon's corner count, then
// the corners. Triangles and cloth: second = triangles, third = 0; floats =
// vertices; words = three indices per triangle.
#include "platform/physics/nx_cooking.h"

#include <cstring>
#include <vector>

namespace nxcook {

constexpr NxU8 kMagic[4] = {'K', 'V', 'L', 'M'};
constexpr NxU32 kHeaderBytes = 28;

struct Header {
    NxU32 version = NX_COOKED_VERSION;
    NxU32 kind = 0;
    NxU32 flags = 0;
    NxU32 vertices = 0;
    NxU32 second = 0;
    NxU32 third = 0;
};

inline void put_u32(std::vector<NxU8>& out, NxU32 v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(NxU8(v >> (8 * i)));
}
inline void put_u16(std::vector<NxU8>& out, NxU16 v) {
    out.push_back(NxU8(v));
    out.push_back(NxU8(v >> 8));
}
inline void put_f32(std::vector<NxU8>& out, NxF32 f) {
    NxU32 v;
    std::memcpy(&v, &f, 4);
    put_u32(out, v);
}
inline NxU32 get_u32(const NxU8* p) { return NxU32(p[0]) | NxU32(p[1]) << 8 | NxU32(p[2]) << 16 | NxU32(p[3]) << 24; }
inline NxU16 get_u16(const NxU8* p) { return NxU16(p[0] | p[1] << 8); }
inline NxF32 get_f32(const NxU8* p) {
    const NxU32 v = get_u32(p);
    NxF32 f;
    std::memcpy(&f, &v, 4);
    return f;
}

inline void put_header(std::vector<NxU8>& out, const Header& h) {
    out.insert(out.end(), kMagic, kMagic + 4);
    put_u32(out, h.version);
    put_u32(out, h.kind);
    put_u32(out, h.flags);
    put_u32(out, h.vertices);
    put_u32(out, h.second);
    put_u32(out, h.third);
}

} // namespace nxcook
