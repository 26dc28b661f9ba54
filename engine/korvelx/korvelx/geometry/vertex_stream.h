#pragma once
// vertexstream: a set of channel views over vertex memory that the stream
// does not own, either planar (one block per channel, as a Geometry keeps
// it) or interleaved (one vertex after the other, as the device wants it).
// Producers and generators read and write vertices through it.
#include "korvelx/geometry/vertex_channel.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvl {

class Geometry;

class vertexstream {
public:
    // One channel: element i lives at base + offset + i * stride.
    struct channel_base {
        int32_t offset = 0;
        uint32_t stride = 0;
        uint32_t count = 0;
        unsigned char* base = nullptr;
        uint32_t type = CT_NONE;
        uint32_t key = CK_NONE;

        unsigned char* element(uint32_t i) const {
            return base + offset + static_cast<ptrdiff_t>(i) * static_cast<ptrdiff_t>(stride);
        }
        template <class T>
        T& at(uint32_t i) const {
            return *reinterpret_cast<T*>(element(i));
        }

        // Copies the source's elements into this view, the element being
        // this view's type size; the typed variants below serve the usual
        // sizes. Without repeat (or with equal counts) the source is copied
        // once, never past this view's count; with repeat it is copied again
        // from its start until this view is full.
        void copy_channel(const channel_base& source, bool repeat);
        template <uint32_t Size>
        void copy_channel_sized(const channel_base& source, bool repeat);
    };

    vertexstream() = default;
    // Views over a Geometry's planar memory, in its channel order.
    explicit vertexstream(const Geometry& geometry);
    // Views over interleaved memory holding vertex_count vertices.
    vertexstream(const ChannelList& channels, void* memory, uint32_t vertex_count);

    // Appends the declaration of every view, in order.
    void channel_list(ChannelList& out) const;
    bool has_channel(uint32_t key) const;
    // A copy of the first view with the key, moved on by the first element.
    // A missing key fails a check.
    channel_base find_channel(uint32_t key) const;
    // True when the views have exactly the declarations of the list.
    bool same_layout(const ChannelList& channels) const;

    const std::vector<channel_base>& channels() const { return _channels; }
    int32_t first_element() const { return _first; }
    void set_first_element(int32_t first) { _first = first; }

private:
    std::vector<channel_base> _channels;
    int32_t _first = 0;
};

// Copies every channel of the source whose key the destination has, except
// the excluded keys, each once, by the element size of its type (4, 8, 12 or
// 16 bytes; other sizes are left alone).
void copy_channels(const vertexstream& destination, const vertexstream& source, const std::vector<uint32_t>& excluded,
                   bool repeat);

} // namespace kvl
