#pragma once
// SquareGeometry: one triangle over the whole target (clip space -1 to 3),
// its four texture-coordinate sets computed so that each source samples
// texel centres over the chosen rectangle of the destination, optionally
// shifted per set by the taps of a filter.
#include "texgen/geometry_base.h"

#include "korvelx/geometry/geometry_producer.h"
#include "korvelx/render/render_device.h"
#include "korvelx/scene/model_render_atom.h"

#include <cstdint>
#include <map>
#include <vector>

namespace kvl {
class Material;
}

namespace tg {

class FilterDefinition;

class SquareGeometry : public GeometryBase {
public:
    // The vertex producer: positions and sets 0 to 3, eleven floats a vertex.
    class Geometry : public kvl::GeometryProducer {
    public:
        static constexpr uint32_t VERTEX_COUNT = 3;
        static constexpr uint32_t FLOATS_PER_VERTEX = 11;

        explicit Geometry(SquareGeometry& owner) : _owner(&owner) {}
        uint32_t update_kind() const override { return kvl::UPDATE_REFRESHED; }
        void describe(kvl::ChannelList& channels, uint32_t& vertex_count) override;
        // Fails a check when a source is set but no destination.
        void produce(void* destination, uint32_t first, uint32_t vertices) override;

    private:
        SquareGeometry* _owner;
    };

    struct Source {
        std::vector<uint32_t> sets;
        bool set = false;
        kvl::Texture* texture = nullptr;
    };

    SquareGeometry();

    // Draws the triangle (nothing while hidden); follows the device's
    // viewport into the source rectangle when src_respect_viewport is set,
    // and draws over the whole target when dst_respect_viewport is not.
    void render(kvl::RenderDevice& device) override;
    void set_render_template(kvl::RenderTemplate* render_template) override;
    // The channel's source, else the material's texture of the channel, else null.
    kvl::Texture* texture(uint32_t channel) override;
    // Binds the texture to the channel with one more coordinate set; a
    // different texture (null included) first empties the channel's sets.
    void set_source(uint32_t channel, uint32_t set, kvl::Texture* texture);
    void set_material(kvl::Material* material);
    void set_taps(const FilterDefinition* taps);
    void set_source_rectangle(const kvl::RelativeViewport& rectangle);

    // The three vertices as the producer writes them (44 bytes each).
    void fill(float* vertices) const;

    Geometry& producer() { return _producer; }
    const kvl::RenderAtom& geometry_data() const { return _geometry_data; }
    const kvl::RelativeViewport& source_rectangle() const { return _source_rectangle; }
    const std::map<uint32_t, Source>& sources() const { return _sources; }

    bool src_respect_viewport = true;
    bool dst_respect_viewport = true;
    // The target whose size the coordinates are computed for.
    kvl::Texture* destination = nullptr;

private:
    Geometry _producer;
    // Drawn without indices: a triangle strip of one primitive.
    kvl::RenderAtom _geometry_data;
    kvl::RelativeViewport _source_rectangle;
    std::map<uint32_t, Source> _sources;
    kvl::Material* _material = nullptr;
    const FilterDefinition* _taps = nullptr;
};

} // namespace tg
