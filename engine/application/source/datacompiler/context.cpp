#include "datacompiler/context.h"

#include "korvelx/utility/files/whole_file.h"

#include "application/application_info.h"
#include "datacompiler/platforms.h"

#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/whole_file.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/layered/priority_filesystem.h"

#include <exception>

namespace datacompiler {

namespace {

// One line per kind whose stored version differs, in the version file's order.
void log_changed_versions(std::ostream& log, const Versions& stored, const Versions& current) {
    struct Change {
        int32_t Versions::*kind;
        const char* line;
    };
    static const Change changes[] = {
        {&Versions::font, "[Datacompiler] Font blob version has changed, recompiling all fonts. \n"},
        {&Versions::lua, "[Datacompiler] Lua blob version has changed, recompiling all lua files. \n"},
        {&Versions::animation, "[Datacompiler] Animation blob version has changed, recompiling all animations. \n"},
        {&Versions::xmb, "[Datacompiler] XMB blob version has changed, recompiling all xmb files. \n"},
        {&Versions::ogg_info, "[Datacompiler] Ogg size blob version has changed, recompiling ogg size cache.\n"},
        {&Versions::database, "[Datacompiler] Database version has changed, recompiling database index\n"},
        {&Versions::physx_cooking, "[Datacompiler] Physx cooking blob version has changed, recooking all physics.\n"},
    };
    for (const Change& change : changes)
        if (stored.*change.kind != current.*change.kind)
            log << change.line << std::flush;
}

} // namespace

Context::Context(const Settings& run_settings)
    : settings(&run_settings), file_system(nullptr), log(nullptr),
      current_versions(Versions::current(run_settings.lua_mode)) {
    _files = std::make_unique<kvl::PriorityFileSystem>();
    file_system = _files.get();
    auto* disk = new kvl::DiskFileSystem(ApplicationInfo::instance()->_start_directory);
    file_system->mount("/", disk, 1, false, true);
    file_system->mount("/", disk, 1, true, false);
    // Files a killed compile was writing are swept before this one starts.
    kvl::sweep_unfinished_files(disk->system_path(""), true);

    log = &kvl::log_inf;
    report = file_system->open_whole("compile_report.xml");
    KVL_CHECK_MSG(kvl::is_valid_archive(report), "Could not open out file compile_report.xml");

    // No version file can exist for a platform without a name.
    if (!platform_name(settings->target_platform).empty())
        stored_versions = Versions::read(*file_system, version_file_path(settings->target_platform));
    log_changed_versions(*log, stored_versions, current_versions);
}

Context::~Context() {
    if (finished && settings->file_patterns.empty()) {
        // A version file that cannot be written only makes the next run
        // compile more; it must not hide how this run ended.
        try {
            versions_after_run().write(*file_system, version_file_path(settings->target_platform));
        } catch (const std::exception& error) {
            kvl::log_err << "[DataCompiler] " << error.what() << std::endl;
        }
    }
    // The report is put in place whole, also for a run that failed.
    try {
        if (kvl::is_valid_archive(report) && !report.closed())
            report.close();
    } catch (const std::exception& error) {
        kvl::log_err << "[DataCompiler] " << error.what() << std::endl;
    }
    report = kvl::Archive();
    _files.reset();
    file_system = nullptr;
}

Versions Context::versions_after_run() const {
    Versions result = stored_versions;
    const Settings& run = *settings;
    if (run.fonts)
        result.font = current_versions.font;
    if (run.luas)
        result.lua = current_versions.lua;
    if (run.anims)
        result.animation = current_versions.animation;
    if (run.xmls)
        result.xmb = current_versions.xmb;
    if (run.ogg_info)
        result.ogg_info = current_versions.ogg_info;
    if (run.database)
        result.database = current_versions.database;
    if (run.physx_cooking)
        result.physx_cooking = current_versions.physx_cooking;
    return result;
}

void Context::lock_report() {
    _report_lock.enter();
    _report_locked = true;
}

void Context::unlock_report() {
    KVL_CHECK_MSG(_report_locked, "attempt to unlock report that is not locked");
    _report_locked = false;
    _report_lock.leave();
}

bool Context::byte_swap() const { return needs_byte_swap(settings->host_platform, settings->target_platform); }

bool Context::force_fonts() const { return rebuild_all(&Versions::font); }

bool Context::rebuild_all(int32_t Versions::*kind) const {
    return settings->full_rebuild || stored_versions.*kind != current_versions.*kind;
}

} // namespace datacompiler
