// Compressed blocks: the bytes are one stored block of a block stream (a
// zlib stream and its 4-byte length, or 65536 raw bytes), read back through
// the stream in a few pieces as a linear file's reader would.
#include "fuzz_target.h"

#include "korvelx/utility/linear/block_stream.h"
#include "korvelx/utility/linear/linearfile_descriptor.h"
#include "korvelx/utility/files/memory_datastore.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The reader's own sources (see fuzz_target.h).
constexpr std::string_view block_sources[] = {"utility/block_stream.cpp", "utility/compression.cpp",
                                              "utility/compressed_file_store.cpp"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using kvl::linearfile::BlockSize;
    const uint32_t stored = static_cast<uint32_t>(std::min<size_t>(size, BlockSize));
    kvl::Archive archive("fuzz.fcl", new kvl::ConstMemoryDataStore(data, stored, false), 0, stored, false);
    const std::vector<uint32_t> offsets{0};
    const std::vector<uint32_t> sizes{stored};
    kvl::linearfile::FileLockReference lock(new platform::CriticalSection(4000));
    kvl::linearfile::CompressedStream stream(lock, &archive, 2, false, &offsets, &sizes);
    std::vector<char> out(BlockSize);
    for (const uint32_t length : {BlockSize, 4096u, 1u}) {
        kvl_fuzz::expect_error_or_success({block_sources, kvl_fuzz::archive_sources}, [&] {
            stream.read(0, out.data(), static_cast<int32_t>(length));
        });
    }
    return 0;
}
