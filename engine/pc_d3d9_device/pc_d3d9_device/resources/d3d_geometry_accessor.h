#pragma once
// The Direct3D device's CPU view of a producer pair: one accessor per (geometry,
// index producer) pair in a process-wide cache. Each starts with one reference that is
// queued at once for deferred release, so it lives until that list is served unless a
// user retains it. The cache is also read from the main thread (resource proxies,
// model instances), so it takes a lock; it holds CPU data only.
#include "korvelx/geometry/geometry_accessor_impl.h"

namespace kvl::wd3d {

class D3DGeometryAccessor : public GeometryAccessorImpl {
public:
    // The cached accessor of the pair, made on first request.
    static D3DGeometryAccessor* get(GeometryProducer* geometry, IndexProducer* indices);
    // Whether the cache holds an accessor for the pair.
    static bool cached(GeometryProducer* geometry, IndexProducer* indices);

    ~D3DGeometryAccessor() override;

private:
    D3DGeometryAccessor(GeometryProducer* geometry, IndexProducer* indices);

    GeometryProducer* _key_geometry;
    IndexProducer* _key_indices;
};

} // namespace kvl::wd3d
