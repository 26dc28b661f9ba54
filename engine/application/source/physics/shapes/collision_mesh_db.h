#pragma once
// The collision geometry of models: a welded CPU copy of a geometry producer
// and index producer pair (each distinct position once, 16-bit indices),
// shared through a process-wide cache by every body, mover and triangle
// finder that reads the same pair.
#include "korvelx/geometry/geometry_accessor.h"
#include "korvelx/geometry/vertex_stream.h"
#include "korvelx/utility/maths/vector3.h"
#include "korvelx/utility/memory/autoptr.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace kvl {
class GeometryProducer;
class IndexProducer;
class Object3D;
class ObjectDatabase;
} // namespace kvl

namespace CollisionMeshDB {

class MeshGeometry;

// Keyed by {geometry producer, index producer}; each entry holds one reference.
using Cache = std::map<std::pair<kvl::GeometryProducer*, kvl::IndexProducer*>, MeshGeometry*>;

class MeshGeometry : public kvl::GeometryAccessor, public kvl::ReferenceCounted {
public:
    // Indices are 16-bit: a mesh of more distinct positions than that is refused.
    static constexpr size_t MAX_POSITIONS = 65536;

    // The welded copy of the accessor's triangles (without index data, its
    // vertices in order), or null (and an ERR line naming the owner) when it
    // has more than MAX_POSITIONS distinct positions or an index past the
    // vertices. The creation reference is queued for deferred release at
    // once: whoever keeps the geometry retains it.
    static MeshGeometry* weld(const kvl::GeometryAccessor& source, const char* owner);

    // The cached geometry of the model's first position-giving producer and
    // its atom's index producer, made on first request. Null when the object
    // is no model, has no such producer, no device gives access to it, or
    // the weld was refused (then refused is set).
    static MeshGeometry* find_or_create(Cache& cache, kvl::Object3D& object, bool* refused = nullptr);
    // Drops the cache's reference of every entry whose producer belongs to
    // the owner.
    static void purge_owner(Cache& cache, const kvl::ObjectDatabase* owner);

    bool has_indices() const override { return true; }
    const IndexView& indices() const override { return _index_view; }
    const kvl::ChannelList& layout() const override { return _channels; }
    bool has_vertices() const override { return true; }
    const kvl::vertexstream& vertices() const override { return _streams; }
    bool require_channel(uint32_t key) override { return key == kvl::CK_POSITION; }
    void ensure_produced() override {}

    const std::vector<kvl::Vector3>& positions() const { return _positions; }
    const std::vector<uint16_t>& index_list() const { return _indices; }

private:
    MeshGeometry(std::vector<kvl::Vector3> positions, std::vector<uint16_t> indices);

    kvl::ChannelList _channels;
    kvl::vertexstream _streams;
    IndexView _index_view;
    std::vector<uint16_t> _indices;
    std::vector<kvl::Vector3> _positions;
};

// The process-wide cache, made on first use; at its end every entry goes.
Cache& mesh_geometry_cache();

} // namespace CollisionMeshDB
