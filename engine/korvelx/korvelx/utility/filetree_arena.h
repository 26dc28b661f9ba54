#pragma once
// Memory for a file tree: records and names taken from 16 KB blocks and
// released all at once. Stands in for the engine's block arena, with the
// same operations, until that is available here.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kvl {

class FileTreeArena {
public:
    explicit FileTreeArena(size_t block_size) : _block_size(block_size) {}

    void* allocate(size_t size, size_t alignment);
    // The arena's one copy of text (until clear_texts).
    const char* intern_string(std::string_view text);
    void clear_texts() { _texts.clear(); }
    void reset();

private:
    size_t _block_size;
    std::vector<std::unique_ptr<unsigned char[]>> _blocks;
    unsigned char* _cursor = nullptr;
    unsigned char* _end = nullptr;
    std::unordered_set<std::string_view> _texts;
};

} // namespace kvl
