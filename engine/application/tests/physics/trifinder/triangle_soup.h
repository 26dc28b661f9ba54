#pragma once
// A geometry accessor over triangles as given, for welding test meshes.
#include "korvelx/geometry/geometry_accessor.h"
#include "korvelx/geometry/vertex_stream.h"
#include "korvelx/utility/maths/vector3.h"

#include <vector>

namespace kvl_test {

using kvl::Vector3;

// Triangles as given: positions in order, no index data.
class TriangleSoup : public kvl::GeometryAccessor {
public:
    explicit TriangleSoup(std::vector<Vector3> positions) : _positions(std::move(positions)) {
        _channels = {{kvl::CT_FLOAT3, kvl::CK_POSITION}};
        _streams = kvl::vertexstream(_channels, _positions.data(), static_cast<uint32_t>(_positions.size()));
    }
    bool has_indices() const override { return false; }
    const IndexView& indices() const override { return _none; }
    const kvl::ChannelList& layout() const override { return _channels; }
    bool has_vertices() const override { return true; }
    const kvl::vertexstream& vertices() const override { return _streams; }
    bool require_channel(uint32_t key) override { return key == kvl::CK_POSITION; }
    void ensure_produced() override {}

private:
    std::vector<Vector3> _positions;
    kvl::ChannelList _channels;
    kvl::vertexstream _streams;
    IndexView _none;
};

} // namespace kvl_test
