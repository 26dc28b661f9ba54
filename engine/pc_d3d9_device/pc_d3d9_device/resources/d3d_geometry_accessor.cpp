#include "pc_d3d9_device/resources/d3d_geometry_accessor.h"

#include <map>
#include <mutex>
#include <utility>

namespace kvl::wd3d {

namespace {

using GeometryAccessorKey = std::pair<GeometryProducer*, IndexProducer*>;

struct GeometryAccessorCache {
    std::mutex mutex;
    std::map<GeometryAccessorKey, D3DGeometryAccessor*> accessors;
};

GeometryAccessorCache& geometry_accessor_cache() {
    static GeometryAccessorCache cache;
    return cache;
}

} // namespace

D3DGeometryAccessor::D3DGeometryAccessor(GeometryProducer* geometry, IndexProducer* indices)
    : GeometryAccessorImpl(geometry, indices), _key_geometry(geometry), _key_indices(indices) {}

D3DGeometryAccessor::~D3DGeometryAccessor() {
    GeometryAccessorCache& cache = geometry_accessor_cache();
    std::lock_guard lock(cache.mutex);
    const auto found = cache.accessors.find({_key_geometry, _key_indices});
    if (found != cache.accessors.end() && found->second == this)
        cache.accessors.erase(found);
}

D3DGeometryAccessor* D3DGeometryAccessor::get(GeometryProducer* geometry, IndexProducer* indices) {
    GeometryAccessorCache& cache = geometry_accessor_cache();
    std::lock_guard lock(cache.mutex);
    D3DGeometryAccessor*& slot = cache.accessors[{geometry, indices}];
    // One whose last reference is going is about to leave the cache: replace it.
    if (!slot || slot->reference_count() <= 0) {
        try {
            slot = new D3DGeometryAccessor(geometry, indices);
        } catch (...) {
            cache.accessors.erase({geometry, indices});
            throw;
        }
    }
    return slot;
}

bool D3DGeometryAccessor::cached(GeometryProducer* geometry, IndexProducer* indices) {
    GeometryAccessorCache& cache = geometry_accessor_cache();
    std::lock_guard lock(cache.mutex);
    return cache.accessors.count({geometry, indices}) != 0;
}

} // namespace kvl::wd3d
