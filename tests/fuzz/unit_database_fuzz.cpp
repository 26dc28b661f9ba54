// The unit types read at start-up: the input is two files of the units
// folder ("units/a.xml" and "units/deep/b.xml"), split at the byte 0x1e. A
// file that does not parse is logged and skipped; a type whose slot is out of
// range is refused by the database's named check. Every type read is asked
// for as the world asks, and its slot must be one the world has.
#include "fuzz_target.h"
#include "memory_filesystem.h"

#include "world/slot_mask.h"
#include "world/unit_database.h"

#include <cstdlib>

namespace {

// The reader's own sources (see fuzz_target.h).
constexpr std::string_view unit_database_sources[] = {"world/unit_database.cpp"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> pieces = kvl_fuzz::split_files(data, size, 2);
    kvl_fuzz::MemoryFileSystem files;
    files.put("units/a.xml", pieces[0]);
    if (pieces.size() > 1)
        files.put("units/deep/b.xml", pieces[1]);
    UnitDatabase database;
    bool loaded = false;
    kvl_fuzz::expect_error_or_success({unit_database_sources, kvl_fuzz::xml_sources, kvl_fuzz::archive_sources}, [&] {
        database.load(files, "units");
        loaded = true;
    });
    if (!loaded)
        return 0;
    for (const char* name : {"a", "b", "crate", "walker"}) {
        const UnitData* unit = database.get_unit_data(kvl::idstring(name));
        if (unit && (unit->slot < 0 || unit->slot >= SlotMask::NUM_SLOTS || unit->network_sync < 0 ||
                     unit->network_sync > 6))
            std::abort();
    }
    return 0;
}
