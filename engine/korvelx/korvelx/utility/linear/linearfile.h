#pragma once
// LinearFile: one opened block file (".fcl") of a descriptor. Files are
// served through its block stream in the order the descriptor recorded;
// an out-of-order open is logged, counted and served from the occurrence
// nearest to where reading stands. Used by the loading thread only; the
// file-streamer thread is refused.
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/linear/block_stream.h"
#include "korvelx/utility/linear/linearfile_descriptor.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace kvl::linearfile {

struct LinearFileOptions {
    int32_t lf_read_blockcount = 3;
    int32_t lf_read_blocksizekb = 64;
    int32_t lf_decompress_blocks = 32;
    bool lf_decompress_threaded = false;
    bool lf_decompress_preload = false;
};

using CompressedStreamReference = SlotReference<CompressedStream>;

class LinearFile {
public:
    // Opens the block file beside the descriptor (through the process-wide
    // file system) and reads its block table.
    LinearFile(Descriptor* descriptor, LinearFileInfo* info, const LinearFileOptions& options, bool no_preload);
    ~LinearFile();
    LinearFile(const LinearFile&) = delete;
    LinearFile& operator=(const LinearFile&) = delete;

    // Whether the file occurs in this linear file; a linear file read to its
    // end claims nothing.
    bool contains(const char* directory, const char* name) const;
    // A store over the occurrence nearest to the expected index, or null.
    // The linear file must be loaded in its descriptor's table.
    DataStore* open(const char* directory, const char* name);
    // The whole file decompressed into memory (first occurrence).
    DataStore* load_file(const char* directory, const char* name);
    void record_seek(const std::string& path, bool quiet, int32_t bytes);
    const char* name() const { return _info->_name; }
    const LinearFileInfo* info() const { return _info; }
    void release_stream() { _stream.reset(); }

    uint32_t next_index() const { return _next_index; }
    uint32_t seeks() const { return _seeks.load(); }
    uint32_t incorrect_orders() const { return _incorrect_orders; }
    const LinearFileOptions& options() const { return _options; }
    // The block stream, created by the first open; empty before.
    const CompressedStreamReference& stream() const { return _stream; }

private:
    Archive _archive;
    FileLockReference _file_lock;
    uint32_t _next_index = 0;
    Descriptor* _descriptor;
    LinearFileInfo* _info;
    std::vector<uint32_t> _block_offsets;
    std::vector<uint32_t> _block_sizes;
    CompressedStreamReference _stream;
    LinearFileOptions _options;
    std::atomic<uint32_t> _seeks{0};
    uint32_t _incorrect_orders = 0;
};

} // namespace kvl::linearfile
