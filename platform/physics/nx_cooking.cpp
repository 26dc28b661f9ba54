#include "platform/physics/nx_cooked_format.h"

#include <LinearMath/btConvexHullComputer.h>

#include <cmath>

namespace {

bool nx_cooking_open = false;
NxCookingParams nx_cooking_params;
NxUserOutputStream* nx_cooking_output = nullptr;

bool nx_cooking_fail(const char* message) {
    if (nx_cooking_output)
        nx_cooking_output->reportError(NXE_INVALID_PARAMETER, message, __FILE__, __LINE__);
    return false;
}

std::vector<NxVec3> nx_cooking_points(const void* points, NxU32 count, NxU32 stride) {
    std::vector<NxVec3> out(count);
    if (!stride)
        stride = sizeof(NxVec3);
    for (NxU32 i = 0; i < count; ++i)
        std::memcpy(&out[i], static_cast<const NxU8*>(points) + size_t(i) * stride, sizeof(NxVec3));
    return out;
}

// Reads the triangle list as 32-bit values whatever its width.
bool nx_cooking_indices(const NxSimpleTriangleMesh& desc, bool sixteen, std::vector<NxU16>& out) {
    if (!desc.triangles || desc.numTriangles == 0)
        return nx_cooking_fail("Cooking: a mesh needs triangles");
    const NxU32 width = sixteen ? 2 : 4;
    const NxU32 stride = desc.triangleStrideBytes ? desc.triangleStrideBytes : 3 * width;
    out.resize(size_t(desc.numTriangles) * 3);
    for (NxU32 t = 0; t < desc.numTriangles; ++t)
        for (NxU32 k = 0; k < 3; ++k) {
            const NxU8* at = static_cast<const NxU8*>(desc.triangles) + size_t(t) * stride + k * width;
            NxU32 index;
            if (sixteen) {
                NxU16 v;
                std::memcpy(&v, at, 2);
                index = v;
            } else {
                std::memcpy(&index, at, 4);
            }
            if (index >= desc.numVertices)
                return nx_cooking_fail("Cooking: a triangle index is past the vertices");
            out[size_t(t) * 3 + k] = static_cast<NxU16>(index);
        }
    if (desc.flags & NX_MF_FLIPNORMALS)
        for (size_t t = 0; t < out.size(); t += 3)
            std::swap(out[t + 1], out[t + 2]);
    return true;
}

bool nx_cooking_mesh(const NxSimpleTriangleMesh& desc, NxU32 kind, NxU32 flags, NxStream& stream) {
    if (!nx_cooking_open)
        return nx_cooking_fail("Cooking: not initialised");
    if (!desc.points || desc.numVertices == 0)
        return nx_cooking_fail("Cooking: a mesh needs points");
    // Indices are stored in 16 bits.
    if (desc.numVertices > 65536)
        return nx_cooking_fail("Cooking: more than 65536 vertices");
    std::vector<NxU16> indices;
    if (!nx_cooking_indices(desc, (desc.flags & NX_MF_16_BIT_INDICES) != 0, indices))
        return false;
    const std::vector<NxVec3> points = nx_cooking_points(desc.points, desc.numVertices, desc.pointStrideBytes);
    std::vector<NxU8> out;
    nxcook::Header header;
    header.kind = kind;
    header.flags = flags;
    header.vertices = desc.numVertices;
    header.second = desc.numTriangles;
    nxcook::put_header(out, header);
    for (const NxVec3& p : points) {
        if (!p.isFinite())
            return nx_cooking_fail("Cooking: a point is not finite");
        nxcook::put_f32(out, p.x);
        nxcook::put_f32(out, p.y);
        nxcook::put_f32(out, p.z);
    }
    for (NxU16 i : indices)
        nxcook::put_u16(out, i);
    stream.storeBuffer(out.data(), static_cast<NxU32>(out.size()));
    return true;
}

} // namespace

bool NxInitCooking(NxUserAllocator*, NxUserOutputStream* outputStream) {
    nx_cooking_open = true;
    nx_cooking_output = outputStream;
    nx_cooking_params = NxCookingParams();
    return true;
}

void NxCloseCooking() {
    nx_cooking_open = false;
    nx_cooking_output = nullptr;
}

bool NxSetCookingParams(const NxCookingParams& params) {
    nx_cooking_params = params;
    return true;
}

const NxCookingParams& NxGetCookingParams() { return nx_cooking_params; }

bool NxCookConvexMesh(const NxConvexMeshDesc& desc, NxStream& stream) {
    if (!nx_cooking_open)
        return nx_cooking_fail("Cooking: not initialised");
    if (!desc.points || desc.numVertices < 4)
        return nx_cooking_fail("Cooking: a hull needs at least 4 points");
    // Without the compute flag the points are taken as the hull's own; the
    // hull is computed from them either way.
    const std::vector<NxVec3> points = nx_cooking_points(desc.points, desc.numVertices, desc.pointStrideBytes);
    for (const NxVec3& p : points)
        if (!p.isFinite())
            return nx_cooking_fail("Cooking: a point is not finite");
    btConvexHullComputer hull;
    hull.compute(reinterpret_cast<const float*>(points.data()), static_cast<int>(sizeof(NxVec3)),
                 static_cast<int>(points.size()), 0, 0);
    if (hull.faces.size() < 4 || hull.vertices.size() < 4)
        return nx_cooking_fail("Cooking: the points span no volume");
    if (hull.vertices.size() > 65536)
        return nx_cooking_fail("Cooking: more than 65536 hull vertices");

    std::vector<NxU16> cornerCounts;
    std::vector<NxU16> corners;
    std::vector<NxF32> planes;
    for (int f = 0; f < hull.faces.size(); ++f) {
        const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[f]];
        const btConvexHullComputer::Edge* edge = first;
        NxU16 count = 0;
        do {
            corners.push_back(static_cast<NxU16>(edge->getTargetVertex()));
            ++count;
            edge = edge->getNextEdgeOfFace();
        } while (edge != first && count < 0xFFFF);
        cornerCounts.push_back(count);
        // Newell's normal over the polygon's corners.
        btVector3 n(0, 0, 0);
        const size_t base = corners.size() - count;
        for (size_t i = 0; i < count; ++i) {
            const btVector3& a = hull.vertices[corners[base + i]];
            const btVector3& b = hull.vertices[corners[base + (i + 1) % count]];
            n += btVector3((a.y() - b.y()) * (a.z() + b.z()), (a.z() - b.z()) * (a.x() + b.x()),
                           (a.x() - b.x()) * (a.y() + b.y()));
        }
        if (n.length2() > 0)
            n.normalize();
        planes.insert(planes.end(), {n.x(), n.y(), n.z(), -n.dot(hull.vertices[corners[base]])});
    }
    if (desc.flags & NX_CF_FLIPNORMALS)
        for (size_t i = 0; i < planes.size(); ++i)
            planes[i] = -planes[i];

    std::vector<NxU8> out;
    nxcook::Header header;
    header.kind = NX_COOKED_CONVEX;
    header.flags = desc.flags;
    header.vertices = static_cast<NxU32>(hull.vertices.size());
    header.second = static_cast<NxU32>(cornerCounts.size());
    header.third = static_cast<NxU32>(corners.size());
    nxcook::put_header(out, header);
    for (int i = 0; i < hull.vertices.size(); ++i) {
        nxcook::put_f32(out, hull.vertices[i].x());
        nxcook::put_f32(out, hull.vertices[i].y());
        nxcook::put_f32(out, hull.vertices[i].z());
    }
    for (NxF32 f : planes)
        nxcook::put_f32(out, f);
    for (NxU16 c : cornerCounts)
        nxcook::put_u16(out, c);
    for (NxU16 c : corners)
        nxcook::put_u16(out, c);
    stream.storeBuffer(out.data(), static_cast<NxU32>(out.size()));
    return true;
}

bool NxCookTriangleMesh(const NxTriangleMeshDesc& desc, NxStream& stream) {
    return nx_cooking_mesh(desc, NX_COOKED_TRIANGLES, desc.flags, stream);
}

bool NxCookClothMesh(const NxClothMeshDesc& desc, NxStream& stream) {
    return nx_cooking_mesh(desc, NX_COOKED_CLOTH, desc.flags, stream);
}
