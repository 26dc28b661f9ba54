#include "korvelx/utility/linear/linearfile.h"

#include "korvelx/utility/layered/cached_datastore.h"
#include "korvelx/utility/linear/compressed_file_store.h"
#include "korvelx/utility/linear/compression.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/file_datastore.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/utility/threads/thread_registry.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/files/little_endian.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace kvl::linearfile {

namespace {

bool same_file(const FileEntry* entry, const char* directory, const char* name) {
    return std::strcmp(entry->_directory, directory) == 0 && std::strcmp(entry->_name, name) == 0;
}

void refuse_file_streamer() {
    KVL_CHECK_MSG(!kvl::ThreadRegistry::in_thread( kvl::FILESTREAMER_THREAD ),
                  "Linear files should not be used by files that are streamed.");
}

// The whole block file in memory, read through the process-wide file system.
DataStore* preload(const std::string& path) {
    log_inf << "[LinearFile] Preloading " << path << std::endl;
    VirtualFileSystem* files = VirtualFileSystem::instance();
    Archive a = files ? files->open(path, "ru", "", 0) : Archive();
    KVL_CHECK_MSG(is_valid_archive(a), "could not open file " + path);
    const uint64_t size = a.size();
    KVL_CHECK(size > 0);
    KVL_CHECK_MSG(size <= 0xFFFFFFFFu, "could not open file " + path);
    void* mem = ::operator new(size);
    try {
        a.checked_read(mem, static_cast<uint32_t>(size));
    } catch (...) {
        ::operator delete(mem);
        throw;
    }
    return new ConstMemoryDataStore(mem, static_cast<uint32_t>(size), true);
}

} // namespace

LinearFile::LinearFile(Descriptor* descriptor, LinearFileInfo* info, const LinearFileOptions& options,
                       bool no_preload)
    : _file_lock(new platform::CriticalSection(4000)), _descriptor(descriptor), _info(info), _options(options) {
    log_inf << "[LinearFile] Options: " << _options.lf_read_blockcount << " read blocks of "
            << _options.lf_read_blocksizekb << "kb, " << _options.lf_decompress_blocks << " decompress blocks, "
            << (_options.lf_decompress_threaded ? "" : "not ") << "threaded" << std::endl;

    const std::string path = _descriptor->_directory + _info->_name + ".fcl";
    VirtualFileSystem* files = VirtualFileSystem::instance();
    const std::string native = files ? files->system_path(path) : path;
    log_inf << "[LinearFile] Loading: " << native << " (" << _info->_index << ")" << std::endl;

    std::unique_ptr<DataStore> store;
    if (no_preload || !_options.lf_decompress_preload) {
        if (_options.lf_read_blockcount < 1)
            store = std::make_unique<FileDataStore>(native, platform::FileCreation::open_existing,
                                                    platform::file_access_read);
        else
            store = std::make_unique<CachedFileDataStore>(
                native, static_cast<uint32_t>(_options.lf_read_blockcount * _options.lf_read_blocksizekb),
                static_cast<uint32_t>(_options.lf_read_blocksizekb));
    } else {
        store.reset(preload(path));
    }

    platform::ScopedLock hold(*_file_lock.get());
    const uint64_t size = store->size();
    _archive = Archive(path, store.release(), 0, size, false);
    const uint32_t blocks = read_u32_le(_archive);
    read_u32_le(_archive); // reserved
    // The block table must fit in the file: a damaged count must not reserve gigabytes.
    KVL_CHECK_MSG(count_fits(_archive, blocks, 8),
                  "Invalid block count " + std::to_string(blocks) + " in " + path);
    _block_offsets.resize(blocks);
    _block_sizes.resize(blocks);
    for (uint32_t i = 0; i < blocks; ++i) {
        _block_offsets[i] = read_u32_le(_archive);
        _block_sizes[i] = read_u32_le(_archive);
    }
}

LinearFile::~LinearFile() {
    log_inf << "[LinearFile] Unloading: " << _info->_name << " (" << _info->_index << ")" << std::endl;
    log_inf << "[LinearFile] " << _info->_name << " seeked " << _seeks.load() << " times" << std::endl;
    if (_incorrect_orders != 0)
        log_inf << "[LinearFile] " << _info->_name << " incorrect orders: " << _incorrect_orders << std::endl;
    // The stream's cache thread reads the archive: it goes first.
    _stream.reset();
    _archive = Archive();
    _file_lock.reset();
}

bool LinearFile::contains(const char* directory, const char* name) const {
    if (name[0] == '\0' || _next_index >= _info->_count)
        return false;
    for (uint32_t i = _next_index; i < _info->_count; ++i)
        if (same_file(_info->_files[i], directory, name))
            return true;
    for (uint32_t i = _next_index; i-- > 0;)
        if (same_file(_info->_files[i], directory, name))
            return true;
    return false;
}

DataStore* LinearFile::open(const char* directory, const char* name) {
    refuse_file_streamer();
    if (name[0] == '\0' || _info->_count == 0)
        return nullptr;
    int64_t best = -1;
    uint64_t best_distance = 0;
    for (uint32_t i = 0; i < _info->_count; ++i) {
        if (!same_file(_info->_files[i], directory, name))
            continue;
        const uint64_t distance = i < _next_index ? _next_index - i : i - _next_index;
        if (best < 0 || distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    if (best < 0)
        return nullptr;
    const uint32_t i = static_cast<uint32_t>(best);
    if (i < _next_index) {
        log_wrn << "[LinearFile] Backward read of " << (_next_index - i) << " indices for index " << i << " : "
                << directory << name << std::endl;
        ++_incorrect_orders;
    } else if (i > _next_index) {
        log_wrn << "[LinearFile] Forward read of " << (i - _next_index) << " indices for index " << i << " : "
                << directory << name << std::endl;
        ++_incorrect_orders;
    }
    _next_index = i + 1;

    if (!_stream)
        _stream = CompressedStreamReference(new CompressedStream(
            _file_lock, &_archive, static_cast<uint32_t>(std::max(_options.lf_decompress_blocks, 0)),
            _options.lf_decompress_threaded, &_block_offsets, &_block_sizes));
    const LinearFileReference self = _descriptor->linear_file_of(_info->_index);
    const FileEntry* entry = _info->_files[i];
    return new CompressedFileDataStore(_stream, _info->_positions[i], static_cast<int32_t>(entry->_size), self,
                                       std::string(directory) + name);
}

DataStore* LinearFile::load_file(const char* directory, const char* name) {
    refuse_file_streamer();
    const FileEntry* fe = nullptr;
    uint32_t entry_index = 0;
    const uint32_t sz = _info->_count;
    for (; entry_index < sz; ++entry_index) {
        if (same_file(_info->_files[entry_index], directory, name)) {
            fe = _info->_files[entry_index];
            break;
        }
    }
    KVL_CHECK_MSG((fe != 0) && (entry_index != sz ), "Cannot find entry: " + std::string(directory) + name);

    const uint64_t start = _info->_positions[entry_index];
    const uint64_t end = start + fe->_size;
    const int64_t segments_count = static_cast<int64_t>(_block_sizes.size());
    const int64_t start_segment = static_cast<int64_t>(start / BlockSize);
    const int64_t end_segment = fe->_size == 0 ? start_segment : static_cast<int64_t>((end - 1) / BlockSize);
    KVL_CHECK(start_segment >= 0 && end_segment >= 0 && start_segment < segments_count &&
              end_segment < segments_count);

    std::unique_ptr<unsigned char[]> stored(new unsigned char[BlockSize]);
    std::unique_ptr<unsigned char[]> unpacked(new unsigned char[BlockSize]);
    unsigned char* output = static_cast<unsigned char*>(::operator new(fe->_size ? fe->_size : 1));
    uint64_t decompress_offset = 0;
    try {
        platform::ScopedLock hold(*_file_lock.get());
        if (_archive.position() != _block_offsets[start_segment]) {
            ++_seeks;
            _archive.set_position(_block_offsets[start_segment], 0);
        }
        for (int64_t b = start_segment; b <= end_segment; ++b) {
            const uint32_t src_len = _block_sizes[b];
            KVL_CHECK_MSG(src_len <= BlockSize, "src_len=" + std::to_string(src_len));
            if (_archive.position() != _block_offsets[b])
                _archive.set_position(_block_offsets[b], 0);
            _archive.checked_read(stored.get(), src_len);
            const unsigned char* data = stored.get();
            uint64_t available = BlockSize;
            if (src_len != BlockSize) {
                KVL_CHECK_MSG(src_len >= 4, "src_len=" + std::to_string(src_len));
                int32_t decompressed_size = static_cast<int32_t>(compression::trailing_length(data, src_len));
                decompressed_size = std::max(decompressed_size, 0);
                KVL_CHECK(decompressed_size <= static_cast<int32_t>(BlockSize));
                compression::inflate(unpacked.get(), static_cast<uint32_t>(decompressed_size), data, src_len);
                data = unpacked.get();
                available = static_cast<uint64_t>(decompressed_size);
            }
            const uint64_t block_start = static_cast<uint64_t>(b) * BlockSize;
            const uint64_t from = b == start_segment ? start - block_start : 0;
            // Never past what the block held: a short block leaves the file short.
            const uint64_t to = std::min<uint64_t>(std::min<uint64_t>(end - block_start, BlockSize), available);
            if (to > from) {
                std::memcpy(output + decompress_offset, data + from, to - from);
                decompress_offset += to - from;
            }
        }
        KVL_CHECK_MSG(decompress_offset == fe->_size, "Error while decompressing: " + std::string(directory) + name);
    } catch (...) {
        ::operator delete(output);
        throw;
    }
    return new ConstMemoryDataStore(output, fe->_size, true);
}

void LinearFile::record_seek(const std::string& path, bool quiet, int32_t bytes) {
    if (!quiet)
        log_wrn << "[LinearFile] Seek [" << "linear" << "/" << _info->_name << "] " << bytes << " bytes - " << path
                << std::endl;
    ++_seeks;
}

} // namespace kvl::linearfile
