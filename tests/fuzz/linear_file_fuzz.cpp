// Linear files: a descriptor and the block file (".fcl") of each of its
// linear files. The first two bytes give the descriptor's length (little
// endian); the descriptor follows, and the rest is the block file that every
// linear file of the descriptor reads. Each linear file is opened with a
// small pool of chunks, every file it holds is opened in stream order and
// read whole, and the first is also loaded whole.
#include "fuzz_target.h"
#include "memory_filesystem.h"

#include "korvelx/utility/linear/linearfile.h"

#include <algorithm>
#include <memory>
#include <string>

namespace {

// The reader's own sources (see fuzz_target.h).
constexpr std::string_view linear_sources[] = {"utility/linearfile", "utility/block_stream.cpp",
                                               "utility/compression.cpp", "utility/compressed_file_store.cpp"};

constexpr uint32_t max_linear_files = 4;
constexpr uint32_t max_opens = 64;

void read_all(kvl::DataStore& store) {
    char buffer[4096];
    const uint64_t size = std::min<uint64_t>(store.size(), 4 * kvl::linearfile::BlockSize);
    for (uint64_t at = 0; at < size;) {
        const uint32_t got = store.read(at, buffer, static_cast<uint32_t>(std::min<uint64_t>(sizeof buffer, size - at)));
        if (got == 0)
            break;
        at += got;
    }
}

void read_linear_file(kvl::linearfile::Descriptor& descriptor, uint32_t index) {
    kvl::linearfile::LinearFileOptions options;
    options.lf_decompress_blocks = 2;
    options.lf_decompress_preload = true; // through the process-wide file system
    kvl::linearfile::LinearFileReference reference(
        new kvl::linearfile::LinearFile(&descriptor, &descriptor._linear_files[index], options, false));
    descriptor._loaded[index] = reference;
    kvl::linearfile::LinearFile& file = *reference.get();
    const kvl::linearfile::LinearFileInfo& info = descriptor._linear_files[index];
    for (uint32_t i = 0; i < std::min(info._count, max_opens); ++i) {
        const kvl::linearfile::FileEntry& entry = *info._files[i];
        kvl_fuzz::expect_error_or_success({linear_sources, kvl_fuzz::archive_sources}, [&] {
            std::unique_ptr<kvl::DataStore> store(file.open(entry._directory, entry._name));
            if (store)
                read_all(*store);
        });
    }
    if (info._count > 0) {
        const kvl::linearfile::FileEntry& first = *info._files[0];
        kvl_fuzz::expect_error_or_success({linear_sources, kvl_fuzz::archive_sources}, [&] {
            std::unique_ptr<kvl::DataStore> whole(file.load_file(first._directory, first._name));
        });
    }
    descriptor._loaded[index] = kvl::linearfile::LinearFileReference();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const size_t descriptor_size = std::min<size_t>(data[0] | (data[1] << 8), size - 2);
    const char* bytes = reinterpret_cast<const char*>(data) + 2;
    kvl_fuzz::MemoryFileSystem& files = kvl_fuzz::process_files();
    files.clear();
    files.put("game.lhd", std::string(bytes, descriptor_size));
    const std::string block_file(bytes + descriptor_size, size - 2 - descriptor_size);

    platform::CriticalSection lock(4000);
    kvl::BlockArena arena(16384);
    kvl::linearfile::Descriptor descriptor;
    descriptor._name = "game";
    descriptor._lock = &lock;
    bool read = false;
    kvl_fuzz::expect_error_or_success({linear_sources, kvl_fuzz::archive_sources}, [&] {
        kvl::linearfile::read_descriptor(descriptor, arena, "game.lhd");
        read = true;
    });
    if (!read)
        return 0;
    for (uint32_t l = 0; l < std::min(descriptor._num_linear_files, max_linear_files); ++l) {
        files.put(std::string(descriptor._linear_files[l]._name) + ".fcl", block_file);
        kvl_fuzz::expect_error_or_success({linear_sources, kvl_fuzz::archive_sources},
                                          [&] { read_linear_file(descriptor, l); });
    }
    return 0;
}
