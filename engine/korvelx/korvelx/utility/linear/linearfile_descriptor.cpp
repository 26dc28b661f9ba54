#include "korvelx/utility/linear/linearfile_descriptor.h"

#include "korvelx/utility/linear/linearfile.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/files/path.h"
#include "korvelx/utility/maths/shared_random.h"
#include "korvelx/utility/text/text_format.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/xml/xml_string_table.h"
#include "korvelx/utility/files/little_endian.h"

#include <cstring>
#include <utility>

namespace kvl::linearfile {

namespace {

int compare_texts(const char* a, const char* b) { return std::strcmp(a, b); }

// Quicksort of parallel arrays by the texts; the pivot is drawn from the
// shared generator. The smaller side recurses, the larger loops.
template <class Other>
void sort_together(const char** texts, Other* others, int64_t lo, int64_t hi) {
    while (lo < hi) {
        random_float();
        const uint64_t x = random_state();
        const int64_t pivot = lo + static_cast<int64_t>((x * static_cast<uint64_t>(hi - lo + 1)) >> 32);
        auto swap_at = [&](int64_t a, int64_t b) {
            std::swap(texts[a], texts[b]);
            std::swap(others[a], others[b]);
        };
        swap_at(pivot, hi);
        int64_t store = lo;
        for (int64_t i = lo; i < hi; ++i) {
            if (compare_texts(texts[i], texts[hi]) < 0)
                swap_at(i, store++);
        }
        swap_at(store, hi);
        if (store - lo < hi - store) {
            sort_together(texts, others, lo, store - 1);
            lo = store + 1;
        } else {
            sort_together(texts, others, store + 1, hi);
            hi = store - 1;
        }
    }
}

class DescriptorReader {
public:
    DescriptorReader(Descriptor& descriptor, BlockArena& arena, const std::string& path, Archive& archive)
        : _d(descriptor), _arena(arena), _path(path), _archive(archive) {}

    void read();

private:
    // Every index of a descriptor is checked against its table before use.
    void check_index(uint32_t index, uint32_t count, const char* what) const {
        if (index < count)
            return;
        throw_check_failure(KVL_SOURCE_PATH, __LINE__, "index < count",
                            std::string("Invalid ") + what + " index " + std::to_string(index) + " (of " +
                                std::to_string(count) + ") in descriptor " + _path);
    }
    // A count must fit in the bytes left, each counted item taking item_bytes:
    // a damaged count must not reserve gigabytes.
    void check_count(uint32_t count, uint32_t item_bytes, const char* what) const {
        if (count_fits(_archive, count, item_bytes))
            return;
        throw_check_failure(KVL_SOURCE_PATH, __LINE__, "count fits the file",
                            std::string("Invalid ") + what + " count " + std::to_string(count) + " in descriptor " +
                                _path);
    }
    const char* text(uint32_t index, const char* what) {
        check_index(index, _strings.size(), what);
        return _arena.intern_string(_strings.entry(index).text);
    }
    const char* directory_text(uint32_t index) {
        check_index(index, _strings.size(), "directory text");
        return _arena.intern_string(normalize_path(_strings.entry(index).text, true, false));
    }
    template <class T>
    T* array(uint32_t count) {
        return static_cast<T*>(_arena.allocate(sizeof(T) * (count ? count : 1), alignof(T)));
    }

    void read_entries();
    void read_linear_files();
    void read_directories();

    Descriptor& _d;
    BlockArena& _arena;
    const std::string& _path;
    Archive& _archive;
    StringTable _strings;
};

void DescriptorReader::read() {
    _strings.read(_archive);
    read_entries();
    read_linear_files();
    read_directories();
}

void DescriptorReader::read_entries() {
    const uint32_t num_entries = read_u32_le(_archive);
    KVL_CHECK_MSG(num_entries > 0, "in descriptor " + _path);
    log_inf << "[LinearFile] The " << _path << " descriptor contains " << num_entries << " unique files"
            << std::endl;
    check_count(num_entries, 16, "entry");
    _d._entries = array<FileEntry>(num_entries);
    for (uint32_t i = 0; i < num_entries; ++i) {
        FileEntry& entry = _d._entries[i];
        entry._directory = directory_text(read_u32_le(_archive));
        entry._name = text(read_u32_le(_archive), "file name text");
        entry._size = read_u32_le(_archive);
        entry._home = read_u32_le(_archive);
    }
    _d._num_entries = num_entries;
}

void DescriptorReader::read_linear_files() {
    const uint32_t num_linear_files = read_u32_le(_archive);
    KVL_CHECK_MSG(num_linear_files > 0, "in descriptor " + _path);
    log_inf << "[LinearFile] The descriptor contains " << num_linear_files << " linear files" << std::endl;
    check_count(num_linear_files, 8, "linear file");
    _d._linear_files = array<LinearFileInfo>(num_linear_files);
    for (uint32_t l = 0; l < num_linear_files; ++l) {
        LinearFileInfo& info = _d._linear_files[l];
        info._index = l;
        info._name = text(read_u32_le(_archive), "linear file name text");
        const uint32_t n = read_u32_le(_archive);
        check_count(n, 8, "linear file member");
        info._count = n;
        info._files = array<FileEntry*>(n);
        info._positions = array<uint32_t>(n);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t index = read_u32_le(_archive);
            check_index(index, _d._num_entries, "linear file member entry");
            info._files[i] = &_d._entries[index];
        }
        for (uint32_t i = 0; i < n; ++i) {
            info._positions[i] = read_u32_le(_archive);
            // A file must lie inside the 32-bit stream: its end may not wrap.
            const uint64_t end = static_cast<uint64_t>(info._positions[i]) + info._files[i]->_size;
            if (end > 0x100000000ull)
                throw_check_failure(KVL_SOURCE_PATH, __LINE__, "position + size <= 2^32",
                                    "Invalid stream position " + std::to_string(info._positions[i]) +
                                        " in descriptor " + _path);
        }
    }
    _d._num_linear_files = num_linear_files;
    // Homes can be checked only now that the linear files are known.
    for (uint32_t i = 0; i < _d._num_entries; ++i)
        check_index(_d._entries[i]._home, num_linear_files, "home linear file");
}

void DescriptorReader::read_directories() {
    const uint32_t num_dirs = read_u32_le(_archive);
    KVL_CHECK_MSG(num_dirs > 0, "in descriptor " + _path);
    log_inf << "[LinearFile] The descriptor contains " << num_dirs << " directories" << std::endl;
    check_count(num_dirs, 8, "directory");
    _d._directory_names = array<const char*>(num_dirs);
    _d._directories = array<DirectoryInfo>(num_dirs);
    for (uint32_t k = 0; k < num_dirs; ++k) {
        _d._directory_names[k] = directory_text(read_u32_le(_archive));
        DirectoryInfo& directory = _d._directories[k];
        const uint32_t m = read_u32_le(_archive);
        check_count(m, 4, "directory member");
        directory._count = m;
        directory._names = array<const char*>(m);
        directory._entries = array<FileEntry*>(m);
        for (uint32_t i = 0; i < m; ++i) {
            const uint32_t index = read_u32_le(_archive);
            check_index(index, _d._num_entries, "directory member entry");
            directory._entries[i] = &_d._entries[index];
            directory._names[i] = directory._entries[i]->_name;
        }
        if (m > 1)
            sort_together(directory._names, directory._entries, 0, m - 1);
    }
    _d._num_dirs = num_dirs;
    if (num_dirs > 1)
        sort_together(_d._directory_names, _d._directories, 0, num_dirs - 1);
}

} // namespace

int32_t find_text(const char* const* texts, uint32_t count, const char* text) {
    int64_t lo = 0;
    int64_t hi = static_cast<int64_t>(count) - 1;
    while (lo <= hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        const int c = compare_texts(texts[mid], text);
        if (c == 0)
            return static_cast<int32_t>(mid);
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

int32_t Descriptor::find_directory(const char* directory) const {
    return find_text(_directory_names, _num_dirs, directory);
}

FileEntry* Descriptor::find_entry(const char* directory, const char* name) const {
    const int32_t d = find_directory(directory);
    if (d < 0)
        return nullptr;
    const DirectoryInfo& info = _directories[d];
    const int32_t at = find_text(info._names, info._count, name);
    return at < 0 ? nullptr : info._entries[at];
}

LinearFileReference Descriptor::linear_file_of(uint32_t index) const {
    platform::ScopedLock hold(*_lock);
    LinearFileReference lin = _loaded.at(index);
    KVL_CHECK_MSG(lin.get() != 0, "Accessing a deleted linear file");
    return lin;
}

void read_descriptor(Descriptor& into, BlockArena& arena, const std::string& path) {
    VirtualFileSystem* files = VirtualFileSystem::instance();
    Archive archive = files ? files->open(path, "r", "", 0) : Archive();
    const bool descriptor = is_valid_archive(archive);
    KVL_CHECK_MSG(descriptor, "could not open file " + path);
    into._last_modified = files->last_modified(path);
    DescriptorReader(into, arena, path, archive).read();
    into._loaded.assign(into._num_linear_files, LinearFileReference());
    log_inf << "[LinearFile] Allocator memory: " << format_byte_size(static_cast<int64_t>(arena.total()), 1, 1 << 30)
            << std::endl;
}

} // namespace kvl::linearfile
