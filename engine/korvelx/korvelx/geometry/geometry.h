#pragma once
// Geometry: the vertex data of one stored mesh. The memory is planar: the
// block of channel 0 (vertex count elements) first, then the block of
// channel 1, and so on. Producers read it; once every producer over it has
// been uploaded and has dropped its use, the memory is freed, unless the
// discard flag is cleared.
#include "korvelx/render/hw_uploadable_resource.h"
#include "korvelx/objects/persistent_object.h"
#include "korvelx/geometry/vertex_channel.h"

#include <cstdint>
#include <vector>

namespace kvl {

class Geometry : public PersistentObject, public HwUploadableResource {
public:
    static constexpr uint32_t TYPE_ID = 0x7AB072D3;

    Geometry() = default;
    // vertex_count zeroed vertices with the channels.
    Geometry(const ChannelList& channels, uint32_t vertex_count);

    bool is_a(uint32_t id) const override { return id == TYPE_ID || PersistentObject::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }

    // Vertex count, channel count, the channels, the planar memory, then the
    // name, which is read only when the record has bytes left.
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, CloneMapping& references) override;

    // Frees the memory when the discard flag is set.
    void release_cpu_copy() override;

    // What the CPU copy holds: 0 once it is released.
    uint32_t vertex_count() const { return _vertex_count; }
    // The count the memory was laid out with. It stays when the CPU copy goes
    // (the device's buffers still hold that many vertices) and is never
    // written after the load, so any thread may read it while the render
    // thread releases the copy.
    uint32_t loaded_vertex_count() const { return _loaded_vertex_count; }
    uint32_t vertex_size() const { return _vertex_size; }
    const ChannelList& channels() const { return _channels; }
    const std::vector<uint32_t>& block_offsets() const { return _block_offsets; }
    unsigned char* vertex_memory() { return _memory.data(); }
    const unsigned char* vertex_memory() const { return _memory.data(); }
    bool discard() const { return _discard; }
    void set_discard(bool discard) { _discard = discard; }

private:
    // Sizes the memory (zeroed) and the block offsets for the channels.
    void lay_out(const ChannelList& channels, uint32_t vertex_count);

    uint32_t _vertex_count = 0;
    uint32_t _loaded_vertex_count = 0;
    ChannelList _channels;
    std::vector<uint32_t> _block_offsets;
    uint32_t _vertex_size = 0;
    std::vector<unsigned char> _memory;
    bool _discard = true;
};

} // namespace kvl
