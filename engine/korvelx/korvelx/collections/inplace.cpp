#include "korvelx/collections/inplace.h"

#include "korvelx/utility/heap.h"

#include <cstring>
#include <new>

namespace kvl::inplace {

namespace {

uint32_t swap_bytes32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}

size_t padding_for(uintptr_t address, size_t alignment) {
    if (alignment <= 1)
        return 0;
    const size_t misalignment = address % alignment;
    return misalignment == 0 ? 0 : alignment - misalignment;
}

} // namespace

void Header::prepare_for_save(bool swap_bytes) {
    base = 0;
    if (swap_bytes) {
        tag1 = swap_bytes32(tag1);
        tag2 = swap_bytes32(tag2);
        size = swap_bytes32(size);
    }
}

Buffer::Buffer(uint32_t tag1, uint32_t tag2, uint32_t capacity) : _capacity(capacity) {
    // Room for the header even when the capacity is smaller: such a buffer
    // overflows on its first allocation instead of corrupting the heap.
    const size_t bytes = std::max<size_t>(capacity, sizeof(Header));
    _start = static_cast<unsigned char*>(allocate_aligned(bytes, __STDCPP_DEFAULT_NEW_ALIGNMENT__));
    std::memset(_start, 0, bytes);
    _header = ::new (static_cast<void*>(_start)) Header{tag1, tag2, 0, sizeof(Header)};
    _header->base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(_start));
    _end = _start + sizeof(Header);
}

Buffer::~Buffer() {
    ::operator delete(_start); // pairs with allocate_aligned at the default alignment
}

void* Buffer::allocate(size_t size, size_t alignment) {
    const size_t offset =
        static_cast<size_t>(_end - _start) + padding_for(reinterpret_cast<uintptr_t>(_end), alignment);
    // Checked before anything moves, and in machine words, so that a huge
    // request can neither wrap the 32-bit size word nor leave end outside.
    if (size > _capacity || offset + size > _capacity)
        throw_check_failure("collections/inplace", 133, "_header->size <= _size", "Buffer overflow");
    _end = _start + offset + size;
    _header->size = static_cast<uint32_t>(offset + size);
    return _start + offset;
}

const char* Buffer::intern_string(std::string_view text) {
    return _texts.intern(text, [this](size_t bytes) { return allocate(bytes, 1); });
}

void allocate_into(const char*& field, std::string_view text, Buffer& buffer) {
    if (field != nullptr)
        throw_check_failure("collections/inplace", 693, "_s == 0", "");
    field = buffer.intern_string(text);
}

void throw_array_allocated_twice() {
    throw_check_failure("collections/inplace", 558, "_data == 0", "");
}

} // namespace kvl::inplace
