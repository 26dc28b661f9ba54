#include "datacompiler/ogg_info.h"

#include "datacompiler/context.h"
#include "datacompiler/platforms.h"
#include "datacompiler/report.h"
#include "datacompiler/steps.h"
#include "datacompiler/target_files.h"

#include "korvelx/collections/inplace.h"
#include "korvelx/config/database/main_database.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/layered/priority_filesystem.h"

#include <algorithm>
#include <vector>

namespace datacompiler {

namespace {

constexpr int32_t ps3 = 2;

struct WaveTimes {
    uint32_t sum = 0; // low 32 bits of every time, modulo 2^32
    uint64_t latest = 0;
};

WaveTimes ogg_wave_times(kvl::Database& database, kvl::FileSystem& files) {
    static const kvl::idstring wave("wave");
    static const kvl::idstring ogg("ogg");
    std::vector<const kvl::DatabaseEntry*> entries;
    database.find_entries(wave, entries, true);
    WaveTimes times;
    for (const kvl::DatabaseEntry* entry : entries) {
        if (entry->extension() != ogg)
            continue;
        const uint64_t time = files.last_modified("db/" + entry->file_name());
        times.sum += static_cast<uint32_t>(time);
        times.latest = std::max(times.latest, time);
    }
    return times;
}

bool read_stamp(kvl::FileSystem& files, const std::string& path, uint32_t& stamp) {
    kvl::Archive in = files.open(path, "r", "", 0);
    if (!kvl::is_valid_archive(in) || in.size() < sizeof stamp)
        return false;
    in.checked_read(&stamp, sizeof stamp);
    return true;
}

} // namespace

void compile_ogg_info(Context& context) {
    const int32_t target = context.settings->target_platform;
    if (target == ps3)
        return;
    kvl::FileSystem& files = *context.file_system;

    kvl::MainDatabase database(false, context.file_system, "db");
    if (!database.load())
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "loaded", "Failed to load the database.");
    database.set_global(kvl::idstring("platform"), kvl::idstring::from_string(platform_name(target)));

    const std::string blob = kvl::inplace::blob_file_name("db/ogg_info.dat", target);
    const std::string stamp_file = kvl::inplace::blob_file_name("ogg_info_version.dat", target);

    // The stamp is summed also for a forced rebuild: a stamp of 0 there would
    // make the next ordinary run rebuild the blob once more for nothing.
    const WaveTimes times = ogg_wave_times(database, files);
    if (!context.rebuild_all(&Versions::ogg_info)) {
        uint32_t stored_stamp = 0;
        const bool stamped =
            files.exists(blob) && files.exists(stamp_file) && read_stamp(files, stamp_file, stored_stamp);
        if (stamped && times.latest <= files.last_modified(blob) && stored_stamp == times.sum)
            return;
    }

    *context.log << ("Compiling " + blob + "\n") << std::flush;
    // Built before the blob is opened: a wave that cannot be read must not
    // leave an emptied blob that the next run takes for current.
    const Bytes bytes = installed_steps().ogg_info_builder(context.byte_swap());
    write_compiled_file(files, blob, bytes.data(), bytes.size());

    write_compiled_file(files, stamp_file, &times.sum, sizeof times.sum);

    write_report_target(context, blob, {});
}

} // namespace datacompiler
