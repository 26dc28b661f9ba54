#pragma once
// Vertex compression for static and updatable geometry: unit vectors (normals,
// tangents, binormals) become four colour bytes, texture coordinates two half floats
// when the device reads them. The compressor is chosen once per device start-up from
// the declaration-type capabilities; vertex-buffer layout and vertex declarations ask
// it per channel, so both agree.
#include "pc_d3d9_device/resources/d3d_colour_words.h"
#include "pc_d3d9_device/resources/d3d_half_floats.h"

#include "korvelx/geometry/vertex_channel.h"
#include "korvelx/geometry/vertex_stream.h"
#include "platform/d3d9/d3d9.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <memory>
#include <vector>

namespace kvl::wd3d {

// The 16-bit float of f, rounding as the device's vertex data expects; both zeros give
// 0, values too small for a half give 0 whatever their sign.
uint16_t half(float f);
// The unit-vector component v as a colour byte: the low 8 bits of the integer nearest
// to (v * 0.5 + 0.5) * 255, ties to even. Inline: it runs for every component of every
// stored normal.
inline uint8_t b(float v) {
    // cvtss2si rounds by the default mode, to nearest with ties to even; out-of-range
    // values give 0x80000000, whose low bits are 0 as lrint's are there.
    return uint8_t(_mm_cvtss_si32(_mm_set_ss((v * 0.5f + 0.5f) * 255.0f)) & 0xFF);
}

// b() of four unit vectors at once, each register's lanes (x, y, z, w): the words
// (bits 16-23 b(x), 8-15 b(y), 0-7 b(z), 24-31 b(w)) of v0 to v3 in lanes 0 to 3.
// The same float operations and rounding as b(); the low 8 bits are cut before the
// saturating packs so that out-of-range values keep b()'s byte.
inline __m128i colour_words(__m128 v0, __m128 v1, __m128 v2, __m128 v3) {
    const auto lane_integers = [](__m128 v) {
        const __m128 ordered = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 1, 2));
        const __m128 scaled = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(ordered, _mm_set1_ps(0.5f)), _mm_set1_ps(0.5f)),
                                         _mm_set1_ps(255.0f));
        return _mm_and_si128(_mm_cvtps_epi32(scaled), _mm_set1_epi32(0xFF));
    };
    return _mm_packus_epi16(_mm_packs_epi32(lane_integers(v0), lane_integers(v1)),
                            _mm_packs_epi32(lane_integers(v2), lane_integers(v3)));
}

// The colour word of one unit vector, lanes (x, y, z, w).
inline uint32_t colour_word(__m128 v) { return uint32_t(_mm_cvtsi128_si32(colour_words(v, v, v, v))); }

// Stores the four words of a register one vertex apart: lane k at out + k * stride.
inline void store_words(__m128i words, unsigned char* out, ptrdiff_t stride) {
    alignas(16) uint32_t each[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(each), words);
    for (uint32_t k = 0; k < 4; ++k)
        std::memcpy(out + k * stride, each + k, sizeof(uint32_t));
}

// Normal, binormal and tangent keys.
bool unit_vector_key(uint32_t key);
// uv0 to uv7.
bool texture_coordinate_key(uint32_t key);

class compressor_base {
public:
    virtual ~compressor_base() = default;
    // Encodes every channel of the source that this compressor takes into the
    // destination's channel of the same key (laid out with the stored types).
    virtual void compress(const vertexstream& destination, const vertexstream& source, uint32_t count) = 0;
    // Appends the keys taken by the last compress.
    virtual void handled_keys(std::vector<uint32_t>& keys) const = 0;
    // Whether the channel is taken, and the declaration type it is stored as.
    virtual bool can_compress(const ChannelDecl& channel, d3d9::D3DDECLTYPE& stored) const {
        (void)channel;
        (void)stored;
        return false;
    }
    virtual bool reserved_query_a() const { return false; }
    virtual bool reserved_query_b() const { return false; }

protected:
    // Encodes one taken channel; false when no encoding of the stack is for it.
    virtual bool encode(const vertexstream::channel_base& to, const vertexstream::channel_base& from,
                        uint32_t count) const {
        (void)to;
        (void)from;
        (void)count;
        return false;
    }
};

template <class Base>
class float16_2 : public Base {
public:
    static uint32_t encode_float16_2(const float* uv) { return uint32_t(half(uv[0])) | uint32_t(half(uv[1])) << 16; }
    // A whole channel at once, on the vector unit.
    static void encode_float16_2_all(const vertexstream::channel_base& to, const vertexstream::channel_base& from,
                                     uint32_t count) {
        encode_half_pairs(to, from, count);
    }
};

template <class Base>
class col3n : public Base {
public:
    static uint32_t encode_col3n(const float* v) { return colour_word(_mm_setr_ps(v[0], v[1], v[2], 0.0f)) & 0xFFFFFF; }
    // A whole channel at once, four vertices to a register.
    static void encode_col3n_all(const vertexstream::channel_base& to, const vertexstream::channel_base& from,
                                 uint32_t count) {
        encode_colour_words(to, from, count, 3);
    }
};

template <class Base>
class col4n : public Base {
public:
    static uint32_t encode_col4n(const float* v) { return colour_word(_mm_loadu_ps(v)); }
    static void encode_col4n_all(const vertexstream::channel_base& to, const vertexstream::channel_base& from,
                                 uint32_t count) {
        encode_colour_words(to, from, count, 4);
    }
};

// One level of the stack: the channels of one kind it takes, stored as the kind's
// four-byte type; every other channel goes down the stack.
template <class Base, class Kind>
class channel_kind_compressor : public Base {
public:
    bool can_compress(const ChannelDecl& channel, d3d9::D3DDECLTYPE& stored) const override {
        if (Kind::takes(channel.type, channel.key)) {
            stored = Kind::stored;
            return true;
        }
        return Base::can_compress(channel, stored);
    }

protected:
    bool encode(const vertexstream::channel_base& to, const vertexstream::channel_base& from,
                uint32_t count) const override {
        if (!Kind::takes(from.type, from.key))
            return Base::encode(to, from, count);
        Kind::template encode_all<Base>(to, from, count);
        return true;
    }
};

struct texcoord_kind {
    static constexpr d3d9::D3DDECLTYPE stored = d3d9::D3DDECLTYPE_FLOAT16_2;
    static bool takes(uint32_t type, uint32_t key) { return type == CT_FLOAT2 && texture_coordinate_key(key); }
    template <class Base>
    static void encode_all(const vertexstream::channel_base& to, const vertexstream::channel_base& from,
                           uint32_t count) {
        Base::encode_float16_2_all(to, from, count);
    }
};

struct normalized_vector3_kind {
    static constexpr d3d9::D3DDECLTYPE stored = d3d9::D3DDECLTYPE_D3DCOLOR;
    static bool takes(uint32_t type, uint32_t key) { return type == CT_FLOAT3 && unit_vector_key(key); }
    template <class Base>
    static void encode_all(const vertexstream::channel_base& to, const vertexstream::channel_base& from,
                           uint32_t count) {
        Base::encode_col3n_all(to, from, count);
    }
};

struct normalized_vector4_kind {
    static constexpr d3d9::D3DDECLTYPE stored = d3d9::D3DDECLTYPE_D3DCOLOR;
    static bool takes(uint32_t type, uint32_t key) { return type == CT_FLOAT4 && unit_vector_key(key); }
    template <class Base>
    static void encode_all(const vertexstream::channel_base& to, const vertexstream::channel_base& from,
                           uint32_t count) {
        Base::encode_col4n_all(to, from, count);
    }
};

template <class Base>
using texcoord_compressor = channel_kind_compressor<Base, texcoord_kind>;
template <class Base>
using normalized_vector3_compressor = channel_kind_compressor<Base, normalized_vector3_kind>;
template <class Base>
using normalized_vector4_compressor = channel_kind_compressor<Base, normalized_vector4_kind>;

template <class Base>
class compressor : public Base {
public:
    void compress(const vertexstream& destination, const vertexstream& source, uint32_t count) override {
        _taken.clear();
        for (const vertexstream::channel_base& view : source.channels()) {
            d3d9::D3DDECLTYPE stored{};
            const ChannelDecl channel{view.type, view.key};
            if (this->can_compress(channel, stored))
                _taken.push_back(channel);
        }
        for (const ChannelDecl& channel : _taken) {
            if (!destination.has_channel(channel.key))
                continue;
            const vertexstream::channel_base to = destination.find_channel(channel.key);
            // Every encoding writes four bytes.
            if (channel_type_size(to.type) < 4)
                continue;
            const vertexstream::channel_base from = source.find_channel(channel.key);
            this->encode(to, from, std::min({count, to.count, from.count}));
        }
    }
    void handled_keys(std::vector<uint32_t>& keys) const override {
        for (const ChannelDecl& channel : _taken)
            keys.push_back(channel.key);
    }

private:
    ChannelList _taken;
};

using compressor_with_texcoords = compressor<normalized_vector4_compressor<
    col4n<normalized_vector3_compressor<col3n<texcoord_compressor<float16_2<compressor_base>>>>>>>;
using compressor_without_texcoords =
    compressor<normalized_vector4_compressor<col4n<normalized_vector3_compressor<col3n<compressor_base>>>>>;

class D3DVertexCompressor {
public:
    // Chooses the compressor from the caps' declaration types and says which on "INF".
    explicit D3DVertexCompressor(const d3d9::D3DCAPS9& caps);

    const compressor_base& chosen() const { return *_compressor; }
    bool compresses_texture_coordinates() const { return _texture_coordinates; }

    // The type the channel is stored as: the compressed one where taken, else its
    // default type.
    d3d9::D3DDECLTYPE stored_type(const ChannelDecl& channel) const;
    // The layout of a stored vertex: each taken channel as a 4-byte colour channel (the
    // size of both compressed types), the others as they are.
    ChannelList stored_layout(const ChannelList& channels) const;

    // Writes count vertices of the source (the producer's raw vertices) into the
    // destination (laid out by stored_layout): taken channels encoded, the other
    // channels the destination has copied unchanged.
    void write(const vertexstream& destination, const vertexstream& source, uint32_t count) const;

private:
    struct Writer {
        compressor_base* compressor = nullptr;
        uint8_t flags = 0; // passed on to the plain channel copies (no repeat)
    };
    std::unique_ptr<compressor_base> _compressor;
    Writer _writer;
    // The keys of the last write's encoded channels, kept so that a fill's runs of
    // vertices do not allocate them anew (device thread only, as the whole fill).
    mutable std::vector<uint32_t> _taken;
    bool _texture_coordinates = false;
};

} // namespace kvl::wd3d
