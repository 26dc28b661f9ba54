#pragma once
// GeometryAccessor: CPU access to a mesh that a render device knows by its
// producers (physics cooking, triangle finding). Vertices come as a stream,
// indices as a view; a channel that the stored data lack can be asked for.
#include "korvelx/geometry/primitive_type.h"
#include "korvelx/geometry/vertex_channel.h"

#include <cstdint>

namespace kvl {

class vertexstream;

class GeometryAccessor {
public:
    struct IndexView {
        uint32_t count = 0;
        const uint16_t* indices = nullptr;
        uint32_t primitive_type = TRIANGLE_LIST;
    };

    virtual ~GeometryAccessor() = default;
    virtual bool has_indices() const = 0;
    virtual const IndexView& indices() const = 0;
    virtual const ChannelList& layout() const = 0;
    virtual bool has_vertices() const = 0;
    virtual const vertexstream& vertices() const = 0;
    // True when the vertices hold the key, producing them when that helps.
    virtual bool require_channel(uint32_t key) = 0;
    // Makes the vertices the producer's output rather than stored data.
    virtual void ensure_produced() = 0;
};

} // namespace kvl
