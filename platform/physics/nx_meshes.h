#pragma once
// Meshes created from cooked streams: convex hulls, triangle meshes and cloth
// meshes, shared by the shapes and cloths that use them.
#include "platform/physics/nx_foundation.h"

#include <memory>
#include <vector>

class btCollisionShape;
class btTriangleIndexVertexArray;
class btBvhTriangleMeshShape;

enum NxInternalArray {
    NX_ARRAY_TRIANGLES = 0,
    NX_ARRAY_VERTICES = 1,
    NX_ARRAY_NORMALS = 2,
    NX_ARRAY_HULL_VERTICES = 7,
    NX_ARRAY_HULL_POLYGONS = 8,
};

enum NxInternalFormat {
    NX_FORMAT_NODATA = 0,
    NX_FORMAT_FLOAT = 1,
    NX_FORMAT_BYTE = 2,
    NX_FORMAT_SHORT = 3,
    NX_FORMAT_INT = 4,
};

// One face of a hull: its plane (normal, distance: n . p + d = 0 on the face)
// and its corners in order.
struct NxConvexPolygon {
    NxVec3 normal;
    NxReal d = 0;
    std::vector<NxU16> corners;
};

class NxConvexMesh {
public:
    NxConvexMesh(std::vector<NxVec3> vertices, std::vector<NxConvexPolygon> polygons);
    ~NxConvexMesh();
    // Vertices, hull polygons, or the polygons' fan triangles (16-bit indices).
    NxU32 getCount(NxU32 submeshIndex, NxInternalArray array) const;
    NxInternalFormat getFormat(NxU32 submeshIndex, NxInternalArray array) const;
    const void* getBase(NxU32 submeshIndex, NxInternalArray array) const;
    NxU32 getStride(NxU32 submeshIndex, NxInternalArray array) const;
    const std::vector<NxConvexPolygon>& polygons() const { return _polygons; }
    NxReal volume() const;

private:
    std::vector<NxVec3> _vertices;
    std::vector<NxConvexPolygon> _polygons;
    std::vector<NxU16> _triangles;
};

class NxTriangleMesh {
public:
    NxTriangleMesh(std::vector<NxVec3> vertices, std::vector<NxU16> indices, NxU32 flags);
    ~NxTriangleMesh();
    NxU32 getCount(NxU32 submeshIndex, NxInternalArray array) const;
    NxInternalFormat getFormat(NxU32 submeshIndex, NxInternalArray array) const;
    const void* getBase(NxU32 submeshIndex, NxInternalArray array) const;
    NxU32 getStride(NxU32 submeshIndex, NxInternalArray array) const;
    NxU32 flags() const { return _flags; }
    // The Bullet mesh with its tree, shared by every shape over this mesh.
    btBvhTriangleMeshShape* bulletMesh() const { return _shape.get(); }

private:
    std::vector<NxVec3> _vertices;
    std::vector<NxU16> _indices;
    NxU32 _flags;
    std::vector<int> _bulletIndices;
    std::unique_ptr<btTriangleIndexVertexArray> _array;
    std::unique_ptr<btBvhTriangleMeshShape> _shape;
};

class NxClothMesh {
public:
    NxClothMesh(std::vector<NxVec3> vertices, std::vector<NxU16> indices, NxU32 flags);
    NxU32 getCount(NxU32 submeshIndex, NxInternalArray array) const;
    const std::vector<NxVec3>& vertices() const { return _vertices; }
    const std::vector<NxU16>& indices() const { return _indices; }
    NxU32 flags() const { return _flags; }

private:
    std::vector<NxVec3> _vertices;
    std::vector<NxU16> _indices;
    NxU32 _flags;
};

// A point set for continuous collision; kept, the swept sphere does the work.
struct NxSimpleTriangleMesh {
    NxU32 numVertices = 0;
    NxU32 numTriangles = 0;
    NxU32 pointStrideBytes = 0;
    NxU32 triangleStrideBytes = 0;
    const void* points = nullptr;
    const void* triangles = nullptr;
    NxU32 flags = 0;
};

class NxCCDSkeleton {
public:
    explicit NxCCDSkeleton(std::vector<NxVec3> points) : _points(std::move(points)) {}
    NxU32 getNbPoints() const { return static_cast<NxU32>(_points.size()); }

private:
    std::vector<NxVec3> _points;
};
