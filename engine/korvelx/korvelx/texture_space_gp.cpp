#include "korvelx/texture_space_gp.h"

#include "korvelx/utility/files/archive.h"

#include <cstring>
#include <stdexcept>

namespace kvl {

void TextureSpaceGP::load(Archive& archive, ReferenceMap& references) {
    UVDuplicationBase::load(archive, references);
    uint8_t set = 0;
    if (archive.checked_read(&set, 1) != 1)
        throw std::range_error("Archive::checked_read() Attempt to read past end of archive '" + archive.name() + "'");
    _uv_set = set;
}

void TextureSpaceGP::save(Archive& archive, CloneMapping& references) {
    UVDuplicationBase::save(archive, references);
    archive.checked_write(&_uv_set, 1);
}

void TextureSpaceGP::add_computed_channels(ChannelList& channels) const {
    channels.push_back({CT_FLOAT3, CK_TANGENT});
    channels.push_back({CT_FLOAT3, CK_BINORMAL});
    channels.push_back({CT_FLOAT3, CK_NORMAL});
}

void TextureSpaceGP::work(const vertexstream& destination, const vertexstream& source, uint32_t) {
    // The texture-space computation arrives with the models; until then the
    // three computed channels are produced as zero vectors.
    for (uint32_t key : {uint32_t(CK_TANGENT), uint32_t(CK_BINORMAL), uint32_t(CK_NORMAL)}) {
        const vertexstream::channel_base view = destination.find_channel(key);
        for (uint32_t i = 0; i < view.count; ++i)
            std::memset(view.element(i), 0, 12);
    }
    duplicate_uvs(destination, source);
    copy_channels(destination, source, excluded_keys({CK_TANGENT, CK_BINORMAL, CK_NORMAL}), false);
}

} // namespace kvl
