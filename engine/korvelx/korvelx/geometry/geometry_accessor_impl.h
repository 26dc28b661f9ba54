#pragma once
// GeometryAccessorImpl: the accessor of devices without buffers of their
// own. Stored vertices are read where they lie (no copy) unless the producer
// computes channels they lack; then it produces them into its own buffer.
// Reference counted; its first reference is queued for the deferred release at
// the frame's end, so a user that keeps it past the frame retains it.
#include "korvelx/geometry/geometry_accessor.h"
#include "korvelx/utility/memory/autoptr.h"
#include "korvelx/geometry/vertex_stream.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kvl {

class GeometryProducer;
class HwUploadableResource;
class IndexProducer;

class GeometryAccessorImpl : public GeometryAccessor, public ReferenceCounted {
public:
    GeometryAccessorImpl(GeometryProducer* geometry, IndexProducer* indices);
    ~GeometryAccessorImpl() override;
    GeometryAccessorImpl(const GeometryAccessorImpl&) = delete;
    GeometryAccessorImpl& operator=(const GeometryAccessorImpl&) = delete;

    bool has_indices() const override { return _index_view != nullptr; }
    const IndexView& indices() const override { return *_index_view; }
    const ChannelList& layout() const override { return _layout; }
    bool has_vertices() const override { return _stream != nullptr; }
    const vertexstream& vertices() const override { return *_stream; }
    bool require_channel(uint32_t key) override;
    void ensure_produced() override;

    bool produced() const { return _produced; }

private:
    void queue_first_reference();
    void build_vertices(bool force);
    bool layout_has(uint32_t key) const;

    GeometryProducer* _geometry;
    IndexProducer* _index_producer;
    ChannelList _layout;
    std::unique_ptr<vertexstream> _stream;
    bool _produced = false;
    std::vector<unsigned char> _vertex_buffer;
    std::unique_ptr<IndexView> _index_view;
    std::vector<uint16_t> _index_buffer;
    // The stored data read in place, held so that no upload frees them
    // while the accessor lives.
    std::vector<HwUploadableResource*> _held;
};

} // namespace kvl
