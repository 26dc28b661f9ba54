#include "korvelx/text/font_angelcode.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/collections/inplace_compile.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/xml/xml_document.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace kvl {

namespace {

// C atoi: leading blanks, a sign, digits; anything else ends the number.
int32_t angelcode_attribute(const XMLNode& node, const char* name, int32_t absent) {
    const auto found = node.find_parameter(idstring(name));
    if (found == node.parameter_list().end())
        return absent;
    return static_cast<int32_t>(std::strtoll(found->second.c_str(), nullptr, 10));
}

std::vector<const XMLNode*> angelcode_elements(const XMLNode& node) {
    std::vector<const XMLNode*> result;
    for (const XMLNode* child : node.child_list())
        if (child->kind() == XMLNode::ELEMENT)
            result.push_back(child);
    return result;
}

uint32_t angelcode_swap32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}

uint16_t angelcode_swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }

void angelcode_swap_words(void* words, size_t count) {
    auto* at = static_cast<uint32_t*>(words);
    for (size_t i = 0; i < count; ++i)
        at[i] = angelcode_swap32(at[i]);
}

} // namespace

std::unique_ptr<inplace::Buffer> AngelCodeFont::compile(Archive& source, bool byte_swap) {
    XMLDocument document;
    document.parse(source);
    const std::vector<const XMLNode*> sections = angelcode_elements(document);

    auto buffer = std::make_unique<inplace::Buffer>(BLOB_TAG, BLOB_VERSION, BLOB_CAPACITY);
    unsigned char* start = const_cast<unsigned char*>(buffer->start());
    auto offset_of = [start](const void* at) { return static_cast<uint32_t>(static_cast<const unsigned char*>(at) - start); };

    auto* root = static_cast<Root*>(buffer->allocate(sizeof(Root), 4));
    std::memset(root, 0, sizeof(Root));
    root->line_height = 1;

    uint32_t n = 0, k = 0;
    for (const XMLNode* section : sections) {
        if (section->name() == idstring("chars"))
            n += static_cast<uint32_t>(angelcode_elements(*section).size());
        else if (section->name() == idstring("kernings"))
            k += static_cast<uint32_t>(angelcode_elements(*section).size());
    }

    // The buffer moves nothing once allocated; offsets are taken as we go.
    auto* glyphs = static_cast<Glyph*>(buffer->allocate(size_t{n} * sizeof(Glyph), 2));
    for (uint32_t i = 0; i < n; ++i)
        ::new (static_cast<void*>(glyphs + i)) Glyph();
    auto* ids = static_cast<int32_t*>(buffer->allocate(size_t{n} * 4, 4));
    auto* indices = static_cast<uint32_t*>(buffer->allocate(size_t{n} * 4, 4));
    auto* pairs = static_cast<int32_t*>(buffer->allocate(size_t{k} * 8, 4));
    auto* amounts = static_cast<int32_t*>(buffer->allocate(size_t{k} * 4, 4));
    root->glyph_count = root->id_count = root->index_count = n;
    root->kerning_count = root->amount_count = k;
    root->glyphs = offset_of(glyphs);
    root->ids = offset_of(ids);
    root->indices = offset_of(indices);
    root->pairs = offset_of(pairs);
    root->amounts = offset_of(amounts);

    uint32_t glyph_at = 0, kerning_at = 0;
    for (const XMLNode* section : sections) {
        const idstring name = section->name();
        if (name == idstring("info")) {
            root->face = offset_of(buffer->intern_string(section->parameter_or_default(idstring("face"), "")));
            root->size = angelcode_attribute(*section, "size", root->size);
        } else if (name == idstring("common")) {
            root->line_height = angelcode_attribute(*section, "lineHeight", root->line_height);
            root->base = angelcode_attribute(*section, "base", root->base);
            root->scale_w = angelcode_attribute(*section, "scaleW", root->scale_w);
            root->scale_h = angelcode_attribute(*section, "scaleH", root->scale_h);
        } else if (name == idstring("chars")) {
            for (const XMLNode* element : angelcode_elements(*section)) {
                Glyph& g = glyphs[glyph_at];
                ids[glyph_at] = angelcode_attribute(*element, "id", 0);
                indices[glyph_at] = glyph_at;
                g.x = static_cast<uint16_t>(angelcode_attribute(*element, "x", g.x));
                g.y = static_cast<uint16_t>(angelcode_attribute(*element, "y", g.y));
                g.width = static_cast<uint8_t>(angelcode_attribute(*element, "width", g.width));
                g.height = static_cast<uint8_t>(angelcode_attribute(*element, "height", g.height));
                g.xadvance = static_cast<uint8_t>(angelcode_attribute(*element, "xadvance", g.xadvance));
                g.xoffset = static_cast<int8_t>(angelcode_attribute(*element, "xoffset", g.xoffset));
                g.yoffset = static_cast<int8_t>(angelcode_attribute(*element, "yoffset", g.yoffset));
                ++glyph_at;
            }
        } else if (name == idstring("kernings")) {
            for (const XMLNode* element : angelcode_elements(*section)) {
                pairs[2 * kerning_at] = angelcode_attribute(*element, "first", 0);
                pairs[2 * kerning_at + 1] = angelcode_attribute(*element, "second", 0);
                // The attribute's name is spelt so in every font file.
                amounts[kerning_at] = angelcode_attribute(*element, "ammount", 0);
                ++kerning_at;
            }
        }
    }

    std::vector<std::pair<int32_t, uint32_t>> codes(n);
    for (uint32_t i = 0; i < n; ++i)
        codes[i] = {ids[i], indices[i]};
    std::sort(codes.begin(), codes.end());
    for (uint32_t i = 0; i < n; ++i) {
        ids[i] = codes[i].first;
        indices[i] = codes[i].second;
    }
    struct Kerning {
        int32_t first, second, amount;
    };
    std::vector<Kerning> kernings(k);
    for (uint32_t i = 0; i < k; ++i)
        kernings[i] = {pairs[2 * i], pairs[2 * i + 1], amounts[i]};
    std::stable_sort(kernings.begin(), kernings.end(), [](const Kerning& a, const Kerning& b) {
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    });
    for (uint32_t i = 0; i < k; ++i) {
        pairs[2 * i] = kernings[i].first;
        pairs[2 * i + 1] = kernings[i].second;
        amounts[i] = kernings[i].amount;
    }

    if (byte_swap) {
        angelcode_swap_words(root, sizeof(Root) / 4);
        angelcode_swap_words(ids, n);
        angelcode_swap_words(indices, n);
        angelcode_swap_words(pairs, size_t{k} * 2);
        angelcode_swap_words(amounts, k);
        for (uint32_t i = 0; i < n; ++i) {
            glyphs[i].x = angelcode_swap16(glyphs[i].x);
            glyphs[i].y = angelcode_swap16(glyphs[i].y);
        }
    }
    buffer->header()->prepare_for_save(byte_swap);
    return buffer;
}

bool AngelCodeFont::blob_sound(const inplace::Blob& blob) {
    if (blob.size() < sizeof(inplace::Header) + sizeof(Root))
        return false;
    inplace::Header header;
    std::memcpy(&header, blob.data(), sizeof(header));
    if (header.tag1 != BLOB_TAG || header.size != blob.size())
        return false;
    Root root;
    std::memcpy(&root, static_cast<const unsigned char*>(blob.data()) + sizeof(inplace::Header), sizeof(root));
    const uint32_t n = root.glyph_count, k = root.kerning_count;
    if (root.id_count != n || root.index_count != n || root.amount_count != k)
        return false;
    if (!inplace::blob_range_inside(blob, root.glyphs, n, sizeof(Glyph), 2) ||
        !inplace::blob_range_inside(blob, root.ids, n, 4, 4) ||
        !inplace::blob_range_inside(blob, root.indices, n, 4, 4) ||
        !inplace::blob_range_inside(blob, root.pairs, k, 8, 4) ||
        !inplace::blob_range_inside(blob, root.amounts, k, 4, 4))
        return false;
    const auto* bytes = static_cast<const unsigned char*>(blob.data());
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t index = 0;
        std::memcpy(&index, bytes + root.indices + size_t{i} * 4, 4);
        if (index >= n)
            return false;
    }
    if (root.face != 0) {
        if (root.face < sizeof(inplace::Header) + sizeof(Root) || root.face >= blob.size())
            return false;
        if (std::memchr(bytes + root.face, 0, blob.size() - root.face) == nullptr)
            return false;
    }
    return true;
}

AngelCodeFont::AngelCodeFont(const std::string& source, const std::string& name) {
    _texture = _textures.get(name, 0, 1);
    _blob = inplace::load_or_compile(source, BLOB_VERSION, &AngelCodeFont::compile, &AngelCodeFont::blob_sound);
    KVL_CHECK_MSG(blob_sound(*_blob), "Damaged font blob of " + source);
    const auto* bytes = static_cast<const unsigned char*>(_blob->data());
    _root = reinterpret_cast<const Root*>(bytes + sizeof(inplace::Header));
    _glyphs = reinterpret_cast<const Glyph*>(bytes + _root->glyphs);
    _ids = reinterpret_cast<const int32_t*>(bytes + _root->ids);
    _indices = reinterpret_cast<const uint32_t*>(bytes + _root->indices);
    _pairs = reinterpret_cast<const int32_t*>(bytes + _root->pairs);
    _amounts = reinterpret_cast<const int32_t*>(bytes + _root->amounts);
}

AngelCodeFont::~AngelCodeFont() {
    // Without the texture cache the handles report the order on "ERR".
    if (_texture != nullptr && TextureHandles::supplier() != nullptr)
        _textures.release(_texture);
}

std::string AngelCodeFont::face() const {
    if (_root->face == 0)
        return std::string();
    return reinterpret_cast<const char*>(_blob->data()) + _root->face;
}

int32_t AngelCodeFont::find_code(int32_t code) const {
    const int32_t* end = _ids + _root->id_count;
    const int32_t* at = std::lower_bound(_ids, end, code);
    return at != end && *at == code ? static_cast<int32_t>(at - _ids) : -1;
}

Glyph AngelCodeFont::glyph(int32_t code) const {
    int32_t at = find_code(code);
    if (at < 0)
        at = find_code(default_letter());
    if (at >= 0)
        return _glyphs[_indices[at]];
    // A font without glyphs answers the default one.
    return _root->glyph_count > 0 ? _glyphs[0] : Glyph();
}

bool AngelCodeFont::has_glyph(int32_t code) const { return find_code(code) >= 0; }

int32_t AngelCodeFont::kerning(int32_t first, int32_t second) const {
    uint32_t low = 0, high = _root->kerning_count;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        const int32_t a = _pairs[2 * middle], b = _pairs[2 * middle + 1];
        if (a < first || (a == first && b < second))
            low = middle + 1;
        else
            high = middle;
    }
    if (low < _root->kerning_count && _pairs[2 * low] == first && _pairs[2 * low + 1] == second)
        return _amounts[low];
    return 0;
}

} // namespace kvl
