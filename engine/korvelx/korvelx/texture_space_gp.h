#pragma once
// TextureSpaceGP: the stored vertices with tangent, binormal and normal
// derived from the positions, normals and one texture-coordinate set
// ("uv0" + the set), appended in that order.
#include "korvelx/uv_duplication_base.h"

#include <cstdint>

namespace kvl {

class TextureSpaceGP : public UVDuplicationBase {
public:
    static constexpr uint32_t TYPE_ID = 0x5ED2532F;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || UVDuplicationBase::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }

    // The two references, then the texture-coordinate set as one byte.
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, CloneMapping& references) override;

    uint8_t uv_set() const { return _uv_set; }
    void set_uv_set(uint8_t set) { _uv_set = set; }

protected:
    void add_computed_channels(ChannelList& channels) const override;
    void work(const vertexstream& destination, const vertexstream& source, uint32_t first) override;

private:
    uint8_t _uv_set = 0;
};

} // namespace kvl
