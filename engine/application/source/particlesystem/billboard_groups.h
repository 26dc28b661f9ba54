#pragma once
// Billboard groups: all billboard visualizers with equal configurations
// share one group, which owns one billboard producer and two vertex buffers.
// While the producer draws from one buffer, the particle system writes the
// next frame into the other: visualizers reserve ranges, prepare sizes the
// buffer, visualizers write, finish packs what they wrote to the front, and
// the freeze flips the buffers over to the producers.
#include "particlesystem/billboard_config.h"

#include "korvelx/drawing/billboard_producer.h"
#include "korvelx/geometry/vertex_stream.h"
#include "korvelx/scene/model_render_atom.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kvl {
class RenderDevice;
}

namespace effects_tng {

class BillboardGroups;

struct BillboardRange {
    int32_t first = 0;
    // -1 until the visualizer that owns the range stores what it wrote.
    int32_t written = -1;
};

class BillboardGroup {
public:
    BillboardGroup(BillboardGroups& owner, const kvl::BillboardConfig& config);
    BillboardGroup(const BillboardGroup&) = delete;
    BillboardGroup& operator=(const BillboardGroup&) = delete;

    // A range of n billboards from the group's count on; its index.
    int32_t reserve(int32_t n);
    // The range of the index; one outside the ranges fails.
    BillboardRange& range(int32_t i);
    // The stream visualizers write this frame.
    const kvl::vertexstream& writing_stream() const;

    const kvl::BillboardConfig& config() const { return _config; }
    kvl::BillboardProducer& producer() { return *_producer; }
    int32_t reference_count() const { return _references; }
    int32_t count() const { return _count; }
    uint32_t vertex_size() const { return _vertex_size; }
    const std::vector<BillboardRange>& ranges() const { return _ranges; }
    const kvl::vertexstream& stream(int i) const { return _streams[i]; }
    const kvl::vertexstream& render_stream() const { return _render_stream; }
    const std::vector<unsigned char>& bytes(int i) const { return _bytes[i]; }

private:
    friend class BillboardGroups;
    // The producer's parameters with the configuration's textures, one per
    // texture channel, for the device to bind.
    class Parameters : public kvl::ShaderParameterSource {
    public:
        explicit Parameters(BillboardGroup& group) : _group(group) {}
        kvl::RasterizerSP* rasterizer_source() override { return producer().rasterizer_source(); }
        kvl::TransformSP* transform_source() override { return producer().transform_source(); }
        kvl::CustomSP* custom_source() override { return producer().custom_source(); }
        kvl::Texture* texture(uint32_t channel) override;

    private:
        kvl::BillboardProducer::ShaderParameters& producer() { return _group._producer->shader_parameters(); }
        BillboardGroup& _group;
    };


    BillboardGroups& _owner;
    kvl::BillboardConfig _config;
    std::unique_ptr<kvl::BillboardProducer> _producer;
    int32_t _references = 0;
    int32_t _count = 0;
    std::vector<BillboardRange> _ranges;
    uint32_t _vertex_size = 0;
    kvl::vertexstream _streams[2];
    std::vector<unsigned char> _bytes[2];
    // What the producer draws: the stream of the buffer flipped to it last.
    kvl::vertexstream _render_stream;
    // The atom the device draws the producer's quads with.
    kvl::RenderAtom _atom;
    Parameters _parameters{*this};
};

class BillboardGroups {
public:
    BillboardGroups() = default;
    BillboardGroups(const BillboardGroups&) = delete;
    BillboardGroups& operator=(const BillboardGroups&) = delete;
    ~BillboardGroups();

    // Main thread. Each ref holds one texture-cache reference per texture of
    // the configuration; each unref gives them back.
    BillboardGroup& ref(const kvl::BillboardConfig& config);
    void unref(const kvl::BillboardConfig& config);

    // After the frame's reservations: the writing buffers sized to them. A
    // steady size keeps the bytes where they are.
    void prepare();
    // After the visualizers wrote: each group's written billboards packed to
    // the front of its writing buffer, in place.
    void finish();
    // At the freeze: the buffers just written go to the producers.
    void flip();
    // The render side: every producer's quads of the buffer last flipped.
    void render(kvl::RenderDevice& device);

    int buffer_index() const { return _buffer; }
    const std::vector<BillboardGroup*>& groups() const { return _groups; }

private:
    int _buffer = 0;
    std::vector<BillboardGroup*> _groups;
};

// The producer's settings the configuration asks for.
kvl::BillboardProducer::Settings producer_settings(const kvl::BillboardConfig& config);

} // namespace effects_tng
