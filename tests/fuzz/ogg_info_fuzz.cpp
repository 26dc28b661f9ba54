// The Ogg information table ("db/ogg_info.dat" as its compiled blob): a
// table cut short, grown, or whose counts and offsets leave its bytes is
// refused by the table's named checks; a sound one is asked for the waves it
// names and for names it lacks ("Key not found"), as a stream asks.
#include "fuzz_target.h"
#include "memory_filesystem.h"

#include "openal/audio/ogg_file_info.h"

#include "korvelx/collections/inplace.h"

#include <memory>

namespace {

// The reader's own sources (see fuzz_target.h).
constexpr std::string_view ogg_sources[] = {"audio/ogg_file_info.cpp", "collections/inplace"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvl_fuzz::MemoryFileSystem& files = kvl_fuzz::process_files();
    files.clear();
    files.put(kvl::inplace::blob_file_name(openal::OggFileInfo::TABLE_FILE, 0),
              std::string(reinterpret_cast<const char*>(data), size));
    std::unique_ptr<openal::OggFileInfo> table;
    kvl_fuzz::expect_error_or_success({ogg_sources}, [&] { table = std::make_unique<openal::OggFileInfo>(); });
    if (!table)
        return 0;
    for (const char* name : {"ambient", "footstep", "impact_a", "impact_b", "", "zzz"})
        kvl_fuzz::expect_error_or_success({ogg_sources}, [&] { (void)table->find(name); });
    return 0;
}
