#include "platform/physics/nx_bullet.h"

NxConvexMesh::NxConvexMesh(std::vector<NxVec3> vertices, std::vector<NxConvexPolygon> polygons)
    : _vertices(std::move(vertices)), _polygons(std::move(polygons)) {
    // Each polygon as a fan, for callers that walk the hull's triangles.
    for (const NxConvexPolygon& p : _polygons)
        for (size_t i = 2; i < p.corners.size(); ++i) {
            _triangles.push_back(p.corners[0]);
            _triangles.push_back(p.corners[i - 1]);
            _triangles.push_back(p.corners[i]);
        }
}

NxConvexMesh::~NxConvexMesh() = default;

NxU32 NxConvexMesh::getCount(NxU32, NxInternalArray array) const {
    switch (array) {
    case NX_ARRAY_VERTICES:
    case NX_ARRAY_HULL_VERTICES: return static_cast<NxU32>(_vertices.size());
    case NX_ARRAY_TRIANGLES: return static_cast<NxU32>(_triangles.size() / 3);
    case NX_ARRAY_HULL_POLYGONS: return static_cast<NxU32>(_polygons.size());
    default: return 0;
    }
}

NxInternalFormat NxConvexMesh::getFormat(NxU32, NxInternalArray array) const {
    switch (array) {
    case NX_ARRAY_VERTICES:
    case NX_ARRAY_HULL_VERTICES: return NX_FORMAT_FLOAT;
    case NX_ARRAY_TRIANGLES: return NX_FORMAT_SHORT;
    default: return NX_FORMAT_NODATA;
    }
}

const void* NxConvexMesh::getBase(NxU32, NxInternalArray array) const {
    switch (array) {
    case NX_ARRAY_VERTICES:
    case NX_ARRAY_HULL_VERTICES: return _vertices.data();
    case NX_ARRAY_TRIANGLES: return _triangles.data();
    default: return nullptr;
    }
}

NxU32 NxConvexMesh::getStride(NxU32, NxInternalArray array) const {
    switch (array) {
    case NX_ARRAY_VERTICES:
    case NX_ARRAY_HULL_VERTICES: return sizeof(NxVec3);
    case NX_ARRAY_TRIANGLES: return 3 * sizeof(NxU16);
    default: return 0;
    }
}

NxReal NxConvexMesh::volume() const {
    // Tetrahedra from the first vertex to every face triangle.
    if (_vertices.empty())
        return 0;
    const NxVec3 o = _vertices[0];
    NxReal six = 0;
    for (size_t i = 0; i + 2 < _triangles.size(); i += 3) {
        const NxVec3 a = _vertices[_triangles[i]] - o;
        const NxVec3 b = _vertices[_triangles[i + 1]] - o;
        const NxVec3 c = _vertices[_triangles[i + 2]] - o;
        six += a.dot(b.cross(c));
    }
    return std::fabs(six) / 6;
}

NxTriangleMesh::NxTriangleMesh(std::vector<NxVec3> vertices, std::vector<NxU16> indices, NxU32 flags)
    : _vertices(std::move(vertices)), _indices(std::move(indices)), _flags(flags),
      _bulletIndices(_indices.begin(), _indices.end()) {
    _array = std::make_unique<btTriangleIndexVertexArray>(
        static_cast<int>(_bulletIndices.size() / 3), _bulletIndices.data(), static_cast<int>(3 * sizeof(int)),
        static_cast<int>(_vertices.size()), reinterpret_cast<btScalar*>(_vertices.data()),
        static_cast<int>(sizeof(NxVec3)));
    _shape = std::make_unique<btBvhTriangleMeshShape>(_array.get(), true, true);
}

NxTriangleMesh::~NxTriangleMesh() = default;

NxU32 NxTriangleMesh::getCount(NxU32, NxInternalArray array) const {
    if (array == NX_ARRAY_VERTICES)
        return static_cast<NxU32>(_vertices.size());
    if (array == NX_ARRAY_TRIANGLES)
        return static_cast<NxU32>(_indices.size() / 3);
    return 0;
}

NxInternalFormat NxTriangleMesh::getFormat(NxU32, NxInternalArray array) const {
    if (array == NX_ARRAY_VERTICES)
        return NX_FORMAT_FLOAT;
    if (array == NX_ARRAY_TRIANGLES)
        return NX_FORMAT_SHORT;
    return NX_FORMAT_NODATA;
}

const void* NxTriangleMesh::getBase(NxU32, NxInternalArray array) const {
    if (array == NX_ARRAY_VERTICES)
        return _vertices.data();
    if (array == NX_ARRAY_TRIANGLES)
        return _indices.data();
    return nullptr;
}

NxU32 NxTriangleMesh::getStride(NxU32, NxInternalArray array) const {
    if (array == NX_ARRAY_VERTICES)
        return sizeof(NxVec3);
    if (array == NX_ARRAY_TRIANGLES)
        return 3 * sizeof(NxU16);
    return 0;
}

NxClothMesh::NxClothMesh(std::vector<NxVec3> vertices, std::vector<NxU16> indices, NxU32 flags)
    : _vertices(std::move(vertices)), _indices(std::move(indices)), _flags(flags) {}

NxU32 NxClothMesh::getCount(NxU32, NxInternalArray array) const {
    if (array == NX_ARRAY_VERTICES)
        return static_cast<NxU32>(_vertices.size());
    if (array == NX_ARRAY_TRIANGLES)
        return static_cast<NxU32>(_indices.size() / 3);
    return 0;
}
