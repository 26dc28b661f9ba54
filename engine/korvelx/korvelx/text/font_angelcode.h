#pragma once
// AngelCodeFont: a bitmap font described in AngelCode XML (".fnt"), read from
// its compiled blob (".blb", rebuilt when the source is newer). The blob keeps
// glyphs, codes and kerning pairs in sorted arrays that queries bisect.
#include "korvelx/collections/inplace.h"
#include "korvelx/text/font.h"
#include "korvelx/script/binding/stiff_object.h"
#include "korvelx/materials/texture_handles.h"
#include "korvelx/utility/files/archive.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kvl {

class AngelCodeFont : public Font, public StiffObject {
public:
    static constexpr uint32_t BLOB_TAG = 0xE5BDD873;
    static constexpr uint32_t BLOB_VERSION = 0;
    static constexpr uint32_t BLOB_CAPACITY = 819200;

    // The blob's record after its 16-byte header; offsets count from the
    // first byte of the file.
    struct Root {
        uint32_t glyph_count;
        uint32_t glyphs;
        uint32_t id_count;
        uint32_t ids;
        uint32_t index_count;
        uint32_t indices;
        uint32_t kerning_count;
        uint32_t pairs;
        uint32_t amount_count;
        uint32_t amounts;
        uint32_t face;
        int32_t size;
        int32_t scale_w;
        int32_t scale_h;
        int32_t base;
        int32_t line_height;
    };
    static_assert(sizeof(Root) == 64, "the root record is part of the blob");

    // The font texture is the texture named name.
    AngelCodeFont(const std::string& source, const std::string& name);
    ~AngelCodeFont() override;

    // Builds the blob image of an AngelCode XML source.
    static std::unique_ptr<inplace::Buffer> compile(Archive& source, bool byte_swap);
    // Whether a blob's counts and offsets all lie inside it.
    static bool blob_sound(const inplace::Blob& blob);

    int32_t size() const override { return _root->size; }
    int32_t line_height() const override { return _root->line_height; }
    int32_t num_textures() const override { return 1; }
    int32_t texture_height(int32_t) const override { return _root->scale_h; }
    int32_t texture_width(int32_t) const override { return _root->scale_w; }
    bool texture_color(int32_t, uint32_t&) const override { return false; }
    Texture* texture(int32_t) const override { return _texture; }
    Glyph glyph(int32_t code) const override;
    bool has_glyph(int32_t code) const override;
    int32_t kerning(int32_t first, int32_t second) const override;

    std::string face() const;
    uint32_t glyph_count() const { return _root->glyph_count; }

private:
    // The array position of code, or -1.
    int32_t find_code(int32_t code) const;

    TextureHandles _textures;
    Texture* _texture = nullptr;
    std::unique_ptr<inplace::Blob> _blob;
    const Root* _root = nullptr;
    const Glyph* _glyphs = nullptr;
    const int32_t* _ids = nullptr;
    const uint32_t* _indices = nullptr;
    const int32_t* _pairs = nullptr;
    const int32_t* _amounts = nullptr;
};

} // namespace kvl
