#pragma once
// In-place data: a fixed-capacity buffer whose bytes (header and built data)
// are the image written to files, and arrays whose elements live in a block
// arena. Overflow and double allocation are check failures.
#include "korvelx/collections/interned_texts.h"
#include "korvelx/utility/memory/block_arena.h"
#include "korvelx/utility/error.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>

namespace kvl::inplace {

// The first 16 bytes of every buffer image, in the byte order of the machine
// that built it.
struct Header {
    uint32_t tag1;
    uint32_t tag2;
    // The image's own address while in memory (its low 32 bits: images keep
    // 32-bit words); 0 in a saved image.
    uint32_t base;
    // Bytes used, header included.
    uint32_t size;

    // Clears the address word; with swap_bytes, reverses the bytes of the
    // other words for a machine of the other byte order.
    void prepare_for_save(bool swap_bytes);
};
static_assert(sizeof(Header) == 16, "the header is part of the file format");

class Buffer {
public:
    // capacity bytes from the default heap, zeroed, with the header written.
    Buffer(uint32_t tag1, uint32_t tag2, uint32_t capacity);
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // size new bytes at the alignment; throws "Buffer overflow" past the capacity.
    void* allocate(size_t size, size_t alignment);
    const char* intern_string(std::string_view text);

    uint32_t capacity() const { return _capacity; }
    Header* header() { return _header; }
    const Header* header() const { return _header; }
    // The image: from start() for header()->size bytes.
    const unsigned char* start() const { return _start; }
    const unsigned char* end() const { return _end; }

private:
    uint32_t _capacity;
    Header* _header;
    unsigned char* _start;
    unsigned char* _end;
    InternedTexts _texts;
};

// Stores the buffer's copy of text into a pointer field that must still be null.
void allocate_into(const char*& field, std::string_view text, Buffer& buffer);

[[noreturn]] void throw_array_allocated_twice();

// count elements of T taken from a block arena, default-initialised.
template <class T>
class Array {
public:
    // Requires that the array has no data yet.
    void allocate(uint32_t count, BlockArena& arena) {
        if (_data != nullptr)
            throw_array_allocated_twice();
        _count = count;
        // Aligned to 4 as images are, or to the element's own alignment
        // where machine words are wider.
        void* memory = arena.allocate(size_t{count} * sizeof(T), std::max<size_t>(4, alignof(T)));
        _data = static_cast<T*>(memory);
        for (uint32_t i = 0; i < count; ++i)
            ::new (static_cast<void*>(_data + i)) T();
    }

    uint32_t count() const { return _count; }
    // Keeps the first count elements; the storage stays where it is.
    void truncate(uint32_t count) {
        if (count < _count)
            _count = count;
    }
    T* data() { return _data; }
    const T* data() const { return _data; }
    T& operator[](uint32_t i) { return _data[i]; }
    const T& operator[](uint32_t i) const { return _data[i]; }
    T* begin() { return _data; }
    T* end() { return _data + _count; }
    const T* begin() const { return _data; }
    const T* end() const { return _data + _count; }

private:
    uint32_t _count = 0;
    T* _data = nullptr;
};

// Compiled data lies beside the source tree under a folder per target
// platform: 0 "compiled\\win32\\" (what the running program reads), 1 x360, 2 ps3.
std::string compiled_path(const std::string& path, int32_t platform);
// "data/a.xml" -> "compiled\\win32\\data\\a.xmb"; only the four characters
// from the last "." are compared, so "a.xmlx" is accepted.
std::string xmb_file_name(const std::string& path, int32_t platform);
// Whether path is a name the two above take: ".xml" from its last ".".
bool names_xml_file(const std::string& path);
// The compiled database of an XML file: as xmb_file_name with ".bdb".
std::string compiled_xml_file_name(const std::string& path, int32_t platform);
// "units\\tank.object" -> "compiled\\win32\\units\\tank.blb"; the source
// extension must have at least three characters.
std::string blob_file_name(const std::string& path, int32_t platform);

// The bytes of a blob file loaded in one piece (an in-place buffer image).
class Blob {
public:
    Blob(void* data, uint32_t size, bool owns_data) : _data(data), _size(size), _owns_data(owns_data) {}
    ~Blob();
    Blob(const Blob&) = delete;
    Blob& operator=(const Blob&) = delete;

    void* data() const { return _data; }
    uint32_t size() const { return _size; }
    bool owns_data() const { return _owns_data; }

private:
    void* _data;
    uint32_t _size;
    bool _owns_data;
};

// Reads the whole file through the virtual file system into a buffer from
// the global operator new (the default heap's alignment); a file that does
// not open is a check failure.
std::unique_ptr<Blob> open_blob(const std::string& path);

} // namespace kvl::inplace
