#pragma once
// TextureSpaceGP: the stored vertices with binormal, tangent and normal
// derived from the positions and one texture-coordinate set ("uv0" + the
// set), appended in that order.
#include "korvelx/utility/maths/vector3.h"
#include "korvelx/geometry/uv_duplication_base.h"

#include <cstdint>
#include <vector>

namespace kvl {

// An indexed triangle list with one flag byte per vertex: bit 1 marks
// tangent groups, bit 0 normal groups (a group is a run of consecutive
// vertices with the same bit).
struct TangentFrameInput {
    const uint16_t* indices = nullptr;
    uint32_t index_count = 0;
    const uint8_t* flags = nullptr;
    uint32_t flag_count = 0;
    vertexstream::channel_base positions; // three floats
    vertexstream::channel_base uvs;       // u then v
    uint32_t vertex_count = 0;
};

struct TangentFrames {
    std::vector<Vector3> tangent, binormal, normal;
};

// One frame per vertex, averaged over its groups. Fewer flag bytes than
// vertices, an index at or above the vertex count or channels that are not
// floats fail a check before anything is read.
TangentFrames compute_tangent_frames(const TangentFrameInput& input);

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
    uint8_t _uv_set = 1;
};

} // namespace kvl
