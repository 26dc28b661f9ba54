#include "korvelx/utility/filetree_arena.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kvl {

void* FileTreeArena::allocate(size_t size, size_t alignment) {
    auto aligned = [alignment](unsigned char* p) {
        auto address = reinterpret_cast<uintptr_t>(p);
        return reinterpret_cast<unsigned char*>((address + alignment - 1) / alignment * alignment);
    };
    if (!_cursor || aligned(_cursor) + size > _end) {
        const size_t bytes = std::max(_block_size, size + alignment);
        _blocks.emplace_back(new unsigned char[bytes]);
        _cursor = _blocks.back().get();
        _end = _cursor + bytes;
    }
    unsigned char* result = aligned(_cursor);
    _cursor = result + size;
    return result;
}

const char* FileTreeArena::intern_string(std::string_view text) {
    auto found = _texts.find(text);
    if (found != _texts.end())
        return found->data();
    char* copy = static_cast<char*>(allocate(text.size() + 1, 1));
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    _texts.insert(std::string_view(copy, text.size()));
    return copy;
}

void FileTreeArena::reset() {
    _texts.clear();
    _blocks.clear();
    _cursor = _end = nullptr;
}

} // namespace kvl
