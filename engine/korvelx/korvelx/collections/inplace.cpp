#include "korvelx/collections/inplace.h"

#include "korvelx/utility/memory/heap.h"
#include "korvelx/utility/files/path.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/memory/alignment.h"

#include <cstring>
#include <new>

namespace kvl::inplace {

namespace {

uint32_t swap_bytes32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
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

namespace {

const char* platform_prefix(int32_t platform) {
    static const char* const prefixes[] = {"compiled\\win32\\", "compiled\\x360\\", "compiled\\ps3\\"};
    KVL_CHECK_MSG(platform >= 0 && platform < 3, "Unknown platform " + std::to_string(platform));
    return prefixes[platform];
}

// The path before its ".xml" extension; line is where the caller checks.
std::string without_xml_extension(const std::string& xml, int line) {
    const size_t pos = xml.rfind('.');
    if (pos == std::string::npos)
        throw_check_failure("collections/inplace", line, "pos != std::string::npos",
                            "xml file name does not end in .xml");
    if (xml.substr(pos, 4) != ".xml")
        throw_check_failure("collections/inplace", line + 1, "xml.substr(pos, 4) == \".xml\"",
                            "xml file name does not end in .xml");
    return xml.substr(0, pos);
}

} // namespace

bool names_xml_file(const std::string& path) {
    const size_t pos = path.rfind('.');
    return pos != std::string::npos && path.compare(pos, 4, ".xml") == 0;
}

std::string compiled_path(const std::string& path, int32_t platform) {
    return join_path(platform_prefix(platform), normalize_path(path, false, false));
}

std::string xmb_file_name(const std::string& path, int32_t platform) {
    return compiled_path(without_xml_extension(path, 53) + ".xmb", platform);
}

std::string compiled_xml_file_name(const std::string& path, int32_t platform) {
    return compiled_path(without_xml_extension(path, 68) + ".bdb", platform);
}

std::string blob_file_name(const std::string& source, int32_t platform) {
    const size_t pos = source.rfind('.');
    if (pos == std::string::npos)
        throw_check_failure("collections/inplace", 35, "pos != std::string::npos", "");
    const std::string blob = source.substr(0, pos) + ".blb";
    if (blob.size() > source.size())
        throw_check_failure("collections/inplace", 37, "blob.size() <= source.size()", "");
    return compiled_path(blob, platform);
}

Blob::~Blob() {
    if (_owns_data)
        ::operator delete(_data);
}

std::unique_ptr<Blob> open_blob(const std::string& path) {
    VirtualFileSystem* files = VirtualFileSystem::instance();
    Archive blob_archive = files ? files->open(path, "r", "", 0) : Archive();
    if (!is_valid_archive(blob_archive))
        throw_check_failure("collections/inplace", 98, "blob_archive", "Cannot open blob " + path);
    const uint64_t size = blob_archive.size();
    KVL_CHECK_MSG(size <= UINT32_MAX, "Blob " + path + " is too large");
    void* data = ::operator new(static_cast<size_t>(size));
    auto blob = std::make_unique<Blob>(data, static_cast<uint32_t>(size), true);
    if (size > 0)
        blob_archive.checked_read(data, static_cast<uint32_t>(size));
    return blob;
}

} // namespace kvl::inplace
