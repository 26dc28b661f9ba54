#include "korvelx/geometry/vertex_stream.h"

#include "korvelx/geometry/geometry.h"
#include "korvelx/utility/error.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace kvl {

namespace {

// Copies count elements, in one block when both sides are packed. Size is
// the element size when known at compile time, else 0 and size says it.
template <uint32_t Size>
void copy_run(unsigned char* to, uint32_t to_stride, const unsigned char* from, uint32_t from_stride, uint32_t count,
              uint32_t size) {
    if (Size != 0)
        size = Size;
    if (count == 0)
        return;
    if (to_stride == size && from_stride == size) {
        std::memmove(to, from, static_cast<size_t>(count) * size);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        std::memcpy(to, from, Size != 0 ? Size : size);
        to += to_stride;
        from += from_stride;
    }
}

template <uint32_t Size>
void copy_elements(const vertexstream::channel_base& to, const vertexstream::channel_base& from, bool repeat,
                   uint32_t size = Size) {
    if (!repeat || to.count == from.count) {
        copy_run<Size>(to.element(0), to.stride, from.element(0), from.stride, std::min(to.count, from.count), size);
        return;
    }
    // An empty source would never fill the destination.
    if (from.count == 0)
        return;
    for (uint32_t done = 0; done < to.count;) {
        const uint32_t pass = std::min(from.count, to.count - done);
        copy_run<Size>(to.element(done), to.stride, from.element(0), from.stride, pass, size);
        done += pass;
    }
}

} // namespace

template <uint32_t Size>
void vertexstream::channel_base::copy_channel_sized(const channel_base& source, bool repeat) {
    copy_elements<Size>(*this, source, repeat);
}

template void vertexstream::channel_base::copy_channel_sized<4>(const channel_base&, bool);
template void vertexstream::channel_base::copy_channel_sized<8>(const channel_base&, bool);
template void vertexstream::channel_base::copy_channel_sized<12>(const channel_base&, bool);
template void vertexstream::channel_base::copy_channel_sized<16>(const channel_base&, bool);

void vertexstream::channel_base::copy_channel(const channel_base& source, bool repeat) {
    const uint32_t size = channel_type_size(type);
    if (size != 0)
        copy_elements<0>(*this, source, repeat, size);
}

vertexstream::vertexstream(const Geometry& geometry) {
    const ChannelList& channels = geometry.channels();
    _channels.reserve(channels.size());
    for (size_t i = 0; i < channels.size(); ++i) {
        channel_base view;
        view.stride = channel_type_size(channels[i].type);
        view.count = geometry.vertex_count();
        view.base = const_cast<unsigned char*>(geometry.vertex_memory()) + geometry.block_offsets()[i];
        view.type = channels[i].type;
        view.key = channels[i].key;
        _channels.push_back(view);
    }
}

vertexstream::vertexstream(const ChannelList& channels, void* memory, uint32_t vertex_count) {
    const uint32_t stride = vertex_size(channels);
    uint32_t offset = 0;
    _channels.reserve(channels.size());
    for (const ChannelDecl& channel : channels) {
        channel_base view;
        view.offset = static_cast<int32_t>(offset);
        view.stride = stride;
        view.count = vertex_count;
        view.base = static_cast<unsigned char*>(memory);
        view.type = channel.type;
        view.key = channel.key;
        _channels.push_back(view);
        offset += channel_type_size(channel.type);
    }
}

void vertexstream::channel_list(ChannelList& out) const {
    for (const channel_base& view : _channels)
        out.push_back({view.type, view.key});
}

bool vertexstream::has_channel(uint32_t key) const {
    return std::any_of(_channels.begin(), _channels.end(), [key](const channel_base& view) { return view.key == key; });
}

vertexstream::channel_base vertexstream::find_channel(uint32_t key) const {
    for (const channel_base& view : _channels) {
        if (view.key != key)
            continue;
        channel_base found = view;
        if (_first > 0) {
            const uint32_t first = std::min(static_cast<uint32_t>(_first), found.count);
            found.offset += static_cast<int32_t>(first * found.stride);
            found.count -= first;
        }
        return found;
    }
    throw_check_failure(KVL_SOURCE_PATH, __LINE__, "false",
                        "[vertexstream::channel_base] failed finding vertexchannel " + std::to_string(key));
}

bool vertexstream::same_layout(const ChannelList& channels) const {
    if (channels.size() != _channels.size())
        return false;
    for (size_t i = 0; i < channels.size(); ++i)
        if (channels[i].type != _channels[i].type || channels[i].key != _channels[i].key)
            return false;
    return true;
}

void copy_channels(const vertexstream& destination, const vertexstream& source, const std::vector<uint32_t>& excluded,
                   bool repeat) {
    ChannelList shared;
    for (const vertexstream::channel_base& view : source.channels()) {
        const ChannelDecl decl{view.type, view.key};
        if (!destination.has_channel(view.key) || std::find(excluded.begin(), excluded.end(), view.key) != excluded.end())
            continue;
        if (std::find(shared.begin(), shared.end(), decl) == shared.end())
            shared.push_back(decl);
    }
    for (const ChannelDecl& decl : shared) {
        vertexstream::channel_base to = destination.find_channel(decl.key);
        const vertexstream::channel_base from = source.find_channel(decl.key);
        // A destination of another element size would be over- or under-read.
        const uint32_t size = channel_type_size(decl.type);
        if (channel_type_size(to.type) != size)
            continue;
        switch (size) {
        case 4: to.copy_channel_sized<4>(from, repeat); break;
        case 8: to.copy_channel_sized<8>(from, repeat); break;
        case 12: to.copy_channel_sized<12>(from, repeat); break;
        case 16: to.copy_channel_sized<16>(from, repeat); break;
        default: break;
        }
    }
}

} // namespace kvl
