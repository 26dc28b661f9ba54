#include "korvelx/utility/memory/size_class_pool.h"

#include <algorithm>

namespace kvl {

SizeClassPool::~SizeClassPool() {
    for (const Block& block : _blocks)
        ::operator delete(block.begin, std::align_val_t(BLOCK_ALIGNMENT));
}

void* SizeClassPool::take(std::size_t size) {
    if (size > LARGEST)
        return ::operator new(size);
    const std::size_t size_class = std::max<std::size_t>((size + STEP - 1) / STEP, 1);
    const std::size_t place = size_class * STEP;
    std::lock_guard lock(_lock);
    SizeClass& c = _classes[size_class];
    if (c.free) {
        void* memory = c.free;
        c.free = *static_cast<void**>(memory);
        return memory;
    }
    if (c.fresh_left == 0) {
        const std::size_t bytes = place * PER_BLOCK;
        _blocks.reserve(_blocks.size() + 1);
        auto* begin = static_cast<char*>(::operator new(bytes, std::align_val_t(BLOCK_ALIGNMENT)));
        const Block block{begin, bytes, size_class};
        _blocks.insert(std::upper_bound(_blocks.begin(), _blocks.end(), block,
                                        [](const Block& a, const Block& b) { return a.begin < b.begin; }),
                       block);
        c.fresh = begin;
        c.fresh_left = PER_BLOCK;
    }
    void* memory = c.fresh;
    c.fresh += place;
    --c.fresh_left;
    return memory;
}

const SizeClassPool::Block* SizeClassPool::block_of(const void* memory) const {
    const char* at = static_cast<const char*>(memory);
    auto after = std::upper_bound(_blocks.begin(), _blocks.end(), at,
                                  [](const char* p, const Block& b) { return std::less<const char*>()(p, b.begin); });
    if (after == _blocks.begin())
        return nullptr;
    const Block& block = *(after - 1);
    return std::less<const char*>()(at, block.begin + block.bytes) ? &block : nullptr;
}

void SizeClassPool::give(void* memory) noexcept {
    if (!memory)
        return;
    {
        std::lock_guard lock(_lock);
        if (const Block* block = block_of(memory)) {
            SizeClass& c = _classes[block->size_class];
            *static_cast<void**>(memory) = c.free;
            c.free = memory;
            return;
        }
    }
    ::operator delete(memory);
}

bool SizeClassPool::holds(const void* memory) const {
    std::lock_guard lock(_lock);
    return block_of(memory) != nullptr;
}

} // namespace kvl
