#include "korvelx/utility/memory/size_class_pool.h"

#include <algorithm>
#include <bit>
#include <functional>

namespace kvl {

static_assert(SizeClassPool::PER_BLOCK == 64, "a block's free places are the bits of one word");

namespace {

constexpr std::uint64_t kAllFree = ~std::uint64_t(0);

} // namespace

SizeClassPool::~SizeClassPool() {
    for (const Extent& extent : _extents)
        ::operator delete(const_cast<char*>(extent.begin), std::align_val_t(BLOCK_ALIGNMENT));
}

void* SizeClassPool::take(std::size_t size) {
    if (size > LARGEST)
        return ::operator new(size);
    const std::size_t size_class = std::max<std::size_t>((size + STEP - 1) / STEP, 1);
    std::lock_guard lock(_lock);
    SizeClass& c = _classes[size_class];
    for (std::size_t i = c.first_with_room; i < c.blocks.size(); ++i) {
        Block& block = c.blocks[i];
        if (block.free == 0)
            continue;
        c.first_with_room = i;
        const int place = std::countr_zero(block.free);
        block.free &= block.free - 1;
        return block.begin + static_cast<std::size_t>(place) * size_class * STEP;
    }
    c.first_with_room = c.blocks.size();
    return take_new_block(c, size_class);
}

void* SizeClassPool::take_new_block(SizeClass& c, std::size_t size_class) {
    const std::size_t bytes = size_class * STEP * PER_BLOCK;
    c.blocks.reserve(c.blocks.size() + 1);
    _extents.reserve(_extents.size() + 1);
    auto* begin = static_cast<char*>(::operator new(bytes, std::align_val_t(BLOCK_ALIGNMENT)));
    const Block block{begin, kAllFree & ~std::uint64_t(1)};
    const auto at = std::upper_bound(c.blocks.begin(), c.blocks.end(), block, [](const Block& a, const Block& b) {
        return std::less<const char*>()(a.begin, b.begin);
    });
    c.first_with_room = std::min(c.first_with_room, static_cast<std::size_t>(at - c.blocks.begin()));
    c.blocks.insert(at, block);
    const Extent extent{begin, begin + bytes, size_class};
    _extents.insert(std::upper_bound(_extents.begin(), _extents.end(), extent,
                                     [](const Extent& a, const Extent& b) {
                                         return std::less<const char*>()(a.begin, b.begin);
                                     }),
                    extent);
    return begin;
}

const SizeClassPool::Extent* SizeClassPool::extent_of(const void* memory) const {
    const char* at = static_cast<const char*>(memory);
    auto after = std::upper_bound(_extents.begin(), _extents.end(), at, [](const char* p, const Extent& e) {
        return std::less<const char*>()(p, e.begin);
    });
    if (after == _extents.begin())
        return nullptr;
    const Extent& extent = *(after - 1);
    return std::less<const char*>()(at, extent.end) ? &extent : nullptr;
}

void SizeClassPool::give(void* memory) noexcept {
    if (!memory)
        return;
    {
        std::lock_guard lock(_lock);
        if (const Extent* extent = extent_of(memory)) {
            SizeClass& c = _classes[extent->size_class];
            const auto block = std::lower_bound(c.blocks.begin(), c.blocks.end(), extent->begin,
                                                [](const Block& b, const char* p) {
                                                    return std::less<const char*>()(b.begin, p);
                                                });
            const auto place = static_cast<std::size_t>(static_cast<const char*>(memory) - extent->begin) /
                               (extent->size_class * STEP);
            block->free |= std::uint64_t(1) << place;
            c.first_with_room = std::min(c.first_with_room, static_cast<std::size_t>(block - c.blocks.begin()));
            return;
        }
    }
    ::operator delete(memory);
}

bool SizeClassPool::holds(const void* memory) const {
    std::lock_guard lock(_lock);
    return extent_of(memory) != nullptr;
}

} // namespace kvl
