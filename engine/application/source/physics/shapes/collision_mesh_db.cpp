#include "physics/shapes/collision_mesh_db.h"

#include "korvelx/geometry/geometry_producer.h"
#include "korvelx/geometry/index_producer.h"
#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/scene/model.h"
#include "korvelx/utility/log.h"

#include <cstring>
#include <tuple>

namespace CollisionMeshDB {

namespace {

// Exact float order, x then y then z; -0.0 and 0.0 are one position.
struct MeshWeldLess {
    bool operator()(const kvl::Vector3& a, const kvl::Vector3& b) const {
        return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
    }
};

struct MeshGeometryCacheHolder {
    Cache cache;
    ~MeshGeometryCacheHolder() {
        for (auto& [key, geometry] : cache)
            kvl::AutoPtr::release(geometry);
        cache.clear();
    }
};

} // namespace

Cache& mesh_geometry_cache() {
    static MeshGeometryCacheHolder holder;
    return holder.cache;
}

MeshGeometry::MeshGeometry(std::vector<kvl::Vector3> positions, std::vector<uint16_t> indices)
    : _indices(std::move(indices)), _positions(std::move(positions)) {
    _channels = {{kvl::CT_FLOAT3, kvl::CK_POSITION}};
    _streams = kvl::vertexstream(_channels, _positions.data(), static_cast<uint32_t>(_positions.size()));
    _index_view.count = static_cast<uint32_t>(_indices.size());
    _index_view.indices = _indices.data();
    _index_view.primitive_type = kvl::TRIANGLE_LIST;
}

MeshGeometry* MeshGeometry::weld(const kvl::GeometryAccessor& source, const char* owner) {
    const kvl::vertexstream::channel_base position = source.vertices().find_channel(kvl::CK_POSITION);
    // Without index data the vertices in order are the triangle list.
    const bool indexed = source.has_indices();
    const uint32_t count = indexed ? source.indices().count : position.count;
    std::map<kvl::Vector3, uint32_t, MeshWeldLess> seen;
    std::vector<kvl::Vector3> positions;
    std::vector<uint16_t> indices;
    indices.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t vertex = indexed ? source.indices().indices[i] : i;
        if (vertex >= position.count) {
            kvl::log_err << "[CollisionMeshDB] Index " << vertex << " past the " << position.count
                         << " vertices, no collision mesh for " << (owner ? owner : "") << std::endl;
            return nullptr;
        }
        kvl::Vector3 p;
        std::memcpy(&p, position.element(vertex), sizeof p);
        const auto [at, added] = seen.emplace(p, static_cast<uint32_t>(positions.size()));
        if (added) {
            if (positions.size() == MAX_POSITIONS) {
                // A 16-bit index cannot reach the next one.
                kvl::log_err << "[CollisionMeshDB] More than " << MAX_POSITIONS
                             << " distinct positions, no collision mesh for " << (owner ? owner : "") << std::endl;
                return nullptr;
            }
            positions.push_back(p);
        }
        indices.push_back(static_cast<uint16_t>(at->second));
    }
    auto* geometry = new MeshGeometry(std::move(positions), std::move(indices));
    kvl::AutoPtr::retain(geometry);
    kvl::release_deferred(geometry);
    return geometry;
}

MeshGeometry* MeshGeometry::find_or_create(Cache& cache, kvl::Object3D& object, bool* refused) {
    if (refused)
        *refused = false;
    if (!object.is_a(kvl::Model::TYPE_ID))
        return nullptr;
    auto& model = static_cast<kvl::Model&>(object);
    kvl::GeometryProducer* producer = nullptr;
    kvl::IndexProducer* index_producer = nullptr;
    for (const kvl::RenderAtom& atom : model.atoms()) {
        for (kvl::GeometryProducer* candidate : atom.geometry) {
            if (!candidate)
                continue;
            kvl::ChannelList channels;
            uint32_t vertex_count = 0;
            candidate->describe(channels, vertex_count);
            for (const kvl::ChannelDecl& channel : channels)
                if (channel.key == kvl::CK_POSITION) {
                    producer = candidate;
                    break;
                }
            if (producer)
                break;
        }
        if (producer) {
            index_producer = atom.indices;
            break;
        }
    }
    if (!producer)
        return nullptr;
    const Cache::key_type key{producer, index_producer};
    const auto found = cache.find(key);
    if (found != cache.end())
        return found->second;
    kvl::RenderDeviceResourceInterface* resources = kvl::RenderDeviceResourceInterface::instance();
    kvl::GeometryAccessor* accessor = resources ? resources->geometry_accessor(producer, index_producer) : nullptr;
    if (!accessor || !accessor->has_vertices() || !accessor->vertices().has_channel(kvl::CK_POSITION))
        return nullptr;
    MeshGeometry* geometry = weld(*accessor, object.name().c_str());
    if (!geometry) {
        if (refused)
            *refused = true;
        return nullptr;
    }
    kvl::AutoPtr::retain(geometry);
    cache.emplace(key, geometry);
    return geometry;
}

void MeshGeometry::purge_owner(Cache& cache, const kvl::ObjectDatabase* owner) {
    for (auto it = cache.begin(); it != cache.end();) {
        if (it->first.first->database() == owner) {
            kvl::AutoPtr::release(it->second);
            it = cache.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace CollisionMeshDB
