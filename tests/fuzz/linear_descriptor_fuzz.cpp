// Linear-file descriptors (".lhd"): the bytes become "game.lhd" on the
// process-wide file system and are read into a descriptor of their own. A
// descriptor that reads is looked up through: every entry by its directory
// and name, and every directory.
#include "fuzz_target.h"
#include "memory_filesystem.h"

#include "korvelx/utility/linear/linearfile.h"
#include "korvelx/utility/linear/linearfile_descriptor.h"

#include <string>

namespace {

// The reader's own sources (see fuzz_target.h).
constexpr std::string_view linear_sources[] = {"utility/linearfile"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvl_fuzz::MemoryFileSystem& files = kvl_fuzz::process_files();
    files.clear();
    files.put("game.lhd", std::string(reinterpret_cast<const char*>(data), size));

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
    for (uint32_t i = 0; i < descriptor._num_entries; ++i) {
        const kvl::linearfile::FileEntry& entry = descriptor._entries[i];
        (void)descriptor.find_entry(entry._directory, entry._name);
    }
    for (uint32_t k = 0; k < descriptor._num_dirs; ++k)
        (void)descriptor.find_directory(descriptor._directory_names[k]);
    return 0;
}
