// Meshes from cooked bytes. Every count is checked against the bytes the
// stream still holds before anything is read or allocated for it.
#include "platform/physics/nx_bullet.h"
#include "platform/physics/nx_cooked_format.h"

#include <cstring>
#include <string>

namespace {

struct NxCookedReader {
    const NxStream& stream;
    const NxPhysicsSDK& sdk;
    nxcook::Header header;

    bool fail(const std::string& why) const {
        sdk.report(NXE_INVALID_PARAMETER, ("Cooked mesh rejected: " + why).c_str(), __FILE__, __LINE__);
        return false;
    }

    bool readHeader(NxU32 kind) {
        NxU8 bytes[nxcook::kHeaderBytes];
        if (stream.remainingBytes() < sizeof bytes)
            return fail("the stream ends inside the header");
        stream.readBuffer(bytes, sizeof bytes);
        if (stream.readFailed())
            return fail("the stream ends inside the header");
        if (std::memcmp(bytes, nxcook::kMagic, 4) != 0)
            return fail("not a cooked mesh");
        header.version = nxcook::get_u32(bytes + 4);
        header.kind = nxcook::get_u32(bytes + 8);
        header.flags = nxcook::get_u32(bytes + 12);
        header.vertices = nxcook::get_u32(bytes + 16);
        header.second = nxcook::get_u32(bytes + 20);
        header.third = nxcook::get_u32(bytes + 24);
        if (header.version != NX_COOKED_VERSION)
            return fail("version " + std::to_string(header.version));
        if (header.kind != kind)
            return fail("kind " + std::to_string(header.kind) + " where " + std::to_string(kind) + " was asked for");
        if (header.vertices == 0 || header.vertices > 65536)
            return fail("vertex count " + std::to_string(header.vertices));
        return true;
    }

    // The bytes the counts promise must all be in the stream.
    bool fits(NxU64 floats, NxU64 words) const {
        const NxU64 need = floats * 4 + words * 2;
        if (need > stream.remainingBytes())
            return fail("the counts need " + std::to_string(need) + " bytes, the stream holds " +
                        std::to_string(stream.remainingBytes()));
        return true;
    }

    bool read(std::vector<NxU8>& bytes, NxU64 count) const {
        bytes.resize(count);
        if (count)
            stream.readBuffer(bytes.data(), static_cast<NxU32>(count));
        if (stream.readFailed())
            return fail("the stream ends early");
        return true;
    }

    bool vertices(const std::vector<NxU8>& bytes, std::vector<NxVec3>& out) const {
        out.resize(header.vertices);
        for (NxU32 i = 0; i < header.vertices; ++i) {
            const NxU8* p = bytes.data() + size_t(i) * 12;
            out[i] = {nxcook::get_f32(p), nxcook::get_f32(p + 4), nxcook::get_f32(p + 8)};
            if (!out[i].isFinite())
                return fail("a vertex is not finite");
        }
        return true;
    }

    bool triangles(std::vector<NxVec3>& points, std::vector<NxU16>& indices) {
        if (header.second == 0)
            return fail("no triangles");
        if (!fits(NxU64(header.vertices) * 3, NxU64(header.second) * 3))
            return false;
        std::vector<NxU8> bytes;
        if (!read(bytes, NxU64(header.vertices) * 12 + NxU64(header.second) * 6) || !vertices(bytes, points))
            return false;
        indices.resize(size_t(header.second) * 3);
        const NxU8* words = bytes.data() + size_t(header.vertices) * 12;
        for (size_t i = 0; i < indices.size(); ++i) {
            indices[i] = nxcook::get_u16(words + i * 2);
            if (indices[i] >= header.vertices)
                return fail("an index is past the vertices");
        }
        return true;
    }
};

} // namespace

NxConvexMesh* NxPhysicsSDK::createConvexMesh(const NxStream& stream) {
    NxCookedReader reader{stream, *this, {}};
    if (!reader.readHeader(NX_COOKED_CONVEX))
        return nullptr;
    const nxcook::Header& h = reader.header;
    if (h.second < 4 || h.third < 3 * NxU64(h.second)) {
        reader.fail("a hull of " + std::to_string(h.second) + " polygons and " + std::to_string(h.third) + " corners");
        return nullptr;
    }
    const NxU64 floats = NxU64(h.vertices) * 3 + NxU64(h.second) * 4;
    const NxU64 words = NxU64(h.second) + h.third;
    if (!reader.fits(floats, words))
        return nullptr;
    std::vector<NxU8> bytes;
    std::vector<NxVec3> points;
    if (!reader.read(bytes, floats * 4 + words * 2) || !reader.vertices(bytes, points))
        return nullptr;
    const NxU8* planes = bytes.data() + size_t(h.vertices) * 12;
    const NxU8* counts = bytes.data() + floats * 4;
    const NxU8* corners = counts + size_t(h.second) * 2;
    std::vector<NxConvexPolygon> polygons(h.second);
    size_t used = 0;
    for (NxU32 i = 0; i < h.second; ++i) {
        NxConvexPolygon& p = polygons[i];
        p.normal = {nxcook::get_f32(planes + i * 16), nxcook::get_f32(planes + i * 16 + 4),
                    nxcook::get_f32(planes + i * 16 + 8)};
        p.d = nxcook::get_f32(planes + i * 16 + 12);
        const NxU16 n = nxcook::get_u16(counts + i * 2);
        if (n < 3 || used + n > h.third) {
            reader.fail("polygon corners do not add up");
            return nullptr;
        }
        for (NxU16 k = 0; k < n; ++k) {
            const NxU16 c = nxcook::get_u16(corners + (used + k) * 2);
            if (c >= h.vertices) {
                reader.fail("a corner is past the vertices");
                return nullptr;
            }
            p.corners.push_back(c);
        }
        used += n;
    }
    if (used != h.third) {
        reader.fail("polygon corners do not add up");
        return nullptr;
    }
    _convexMeshes.push_back(std::make_unique<NxConvexMesh>(std::move(points), std::move(polygons)));
    return _convexMeshes.back().get();
}

NxTriangleMesh* NxPhysicsSDK::createTriangleMesh(const NxStream& stream) {
    NxCookedReader reader{stream, *this, {}};
    std::vector<NxVec3> points;
    std::vector<NxU16> indices;
    if (!reader.readHeader(NX_COOKED_TRIANGLES) || !reader.triangles(points, indices))
        return nullptr;
    _triangleMeshes.push_back(std::make_unique<NxTriangleMesh>(std::move(points), std::move(indices), reader.header.flags));
    return _triangleMeshes.back().get();
}

NxClothMesh* NxPhysicsSDK::createClothMesh(const NxStream& stream) {
    NxCookedReader reader{stream, *this, {}};
    std::vector<NxVec3> points;
    std::vector<NxU16> indices;
    if (!reader.readHeader(NX_COOKED_CLOTH) || !reader.triangles(points, indices))
        return nullptr;
    _clothMeshes.push_back(std::make_unique<NxClothMesh>(std::move(points), std::move(indices), reader.header.flags));
    return _clothMeshes.back().get();
}
