#include "datacompiler/data_compiler.h"

#include "datacompiler/context.h"
#include "datacompiler/database_index.h"
#include "datacompiler/file_steps.h"
#include "datacompiler/ogg_info.h"
#include "datacompiler/platforms.h"
#include "datacompiler/report.h"
#include "datacompiler/source_files.h"
#include "datacompiler/steps.h"

#include "korvelx/config/database/database_entry.h"
#include "korvelx/utility/layered/priority_filesystem.h"
#include "korvelx/utility/layered/reference_filesystem.h"
#include "korvelx/utility/timers/stopwatch.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/threads/workmanager.h"

#include <array>
#include <exception>
#include <memory>
#include <sstream>

namespace datacompiler {

namespace {

namespace wm = kvl::workmanager;

// The settings with the switch of every step that has nothing installed
// cleared, so that it runs nowhere and keeps its stored version.
Settings runnable(const Settings& settings, const Steps& steps) {
    Settings run = settings;
    run.fonts = run.fonts && steps.font_converter;
    run.anims = run.anims && steps.animation_compiler;
    run.ogg_info = run.ogg_info && steps.ogg_info_builder;
    run.physx_cooking = run.physx_cooking && steps.physx_cooker;
    return run;
}

void write_banner(const Context& context) {
    const Settings& settings = *context.settings;
    if (settings.target_platform == settings.host_platform)
        *context.log << "\n[DataCompiler] NATIVE DATA COMPILE\n\n" << std::flush;
    else
        *context.log << ("\n[DataCompiler] CROSS COMPILING FOR " + platform_name(settings.target_platform) + "\n\n")
                     << std::flush;
}

// Publishes the compiler's file system as the virtual file system while
// XML files compile, so that the documents they include resolve under the
// compiler's root; an existing virtual file system is left as it is.
class PublishedFileSystem {
public:
    explicit PublishedFileSystem(Context& context) {
        if (!kvl::VirtualFileSystem::instance())
            _published = std::make_unique<kvl::VirtualFileSystem>(
                std::make_unique<kvl::VFSReferenceFileSystem>(context.file_system, ""));
    }

private:
    std::unique_ptr<kvl::VirtualFileSystem> _published;
};

// The engine singletons of the animation step, deleted with the guard.
class AnimationEngine {
public:
    explicit AnimationEngine(AnimationCompiler* compiler) : _compiler(compiler) {
        if (_compiler)
            _compiler->create_engine();
    }
    ~AnimationEngine() {
        if (_compiler)
            _compiler->delete_engine();
    }
    AnimationEngine(const AnimationEngine&) = delete;
    AnimationEngine& operator=(const AnimationEngine&) = delete;

private:
    AnimationCompiler* _compiler;
};

// One parallel step: its path list, what its jobs read and its work.
struct StepWork {
    PathList paths;
    FileJob job{};
    std::unique_ptr<wm::Work> work;
};

// The four parallel steps. Started works are finished before anything they
// use goes away, also when a wait has failed.
class ParallelSteps {
public:
    ParallelSteps() = default;
    ParallelSteps(const ParallelSteps&) = delete;
    ParallelSteps& operator=(const ParallelSteps&) = delete;
    ~ParallelSteps() {
        for (StepWork& step : _steps) {
            if (!step.work)
                continue;
            try {
                step.work->wait();
            } catch (...) {
                // The failure that ends the run is already on its way.
            }
            step.work.reset();
        }
    }

    // Starts a work over paths unless the list is empty; whole runs the list
    // as one slice, else slices of the work-batch size.
    void start(size_t index, const char* name, PathList paths, FileJob job, wm::JobFunction function, bool whole) {
        StepWork& step = _steps[index];
        step.paths = std::move(paths);
        if (step.paths.empty())
            return;
        step.job = job;
        step.job.paths = &step.paths;
        const uint32_t n = static_cast<uint32_t>(step.paths.size());
        const uint32_t granularity = whole ? n : kvl::work_batch_size(n, wm::worker_count());
        step.work = std::make_unique<wm::Work>(name, (n + granularity - 1) / granularity);
        wm::WorkSlicerWhole whole_slicer;
        wm::WorkSlicerFixedGranularity fixed_slicer(granularity);
        step.work->run(&step.job, n, function, nullptr,
                       whole ? static_cast<wm::WorkSlicer&>(whole_slicer) : fixed_slicer);
    }

    // Waits for the works in start order, each destroyed after its wait.
    void wait_all() {
        for (StepWork& step : _steps) {
            if (!step.work)
                continue;
            step.work->wait();
            step.work.reset();
        }
    }

private:
    std::array<StepWork, 4> _steps;
};

enum ParallelStep : size_t { fonts_step, luas_step, anims_step, xmls_step };

PathList font_sources(kvl::FileSystem& files) {
    PathList found = find_files(files, "core\\fonts\\*.fnt");
    append_all(found, find_files(files, "local\\*\\fonts\\*.fnt"));
    append_all(found, find_files(files, "data\\fonts\\*.fnt"));
    return found;
}

PathList recursive_sources(kvl::FileSystem& files, const PathList& directories, const std::string& pattern) {
    PathList found;
    for (const std::string& directory : directories)
        append_all(found, find_files_recursive(files, directory, pattern));
    return found;
}

PathList xml_sources(kvl::FileSystem& files) {
    PathList found = recursive_sources(files, {"data", "core"}, "*.xml");
    // The context file lies at the root, outside both trees.
    append_all(found, find_files(files, "context.xml"));
    // Databases and font sources are compiled by their own steps.
    return drop_matching(found, {"core\\coredb\\*", "core\\fonts\\*", "data\\fonts\\*"});
}

void run_parallel_steps(Context& context, const Steps& steps) {
    const Settings& settings = *context.settings;
    kvl::FileSystem& files = *context.file_system;
    const PathList& patterns = settings.file_patterns;

    AnimationEngine engine(settings.anims ? steps.animation_compiler.get() : nullptr);
    std::unique_ptr<PublishedFileSystem> published;
    ParallelSteps parallel;

    if (settings.fonts)
        parallel.start(fonts_step, "compile fonts", keep_matching(font_sources(files), patterns),
                       FileJob{nullptr, &context, &steps.font_converter}, compile_fonts_job, false);
    if (settings.luas)
        parallel.start(luas_step, "compile luas",
                       keep_matching(recursive_sources(files,
                                                       {"core\\menu", "core\\levels", "core\\lib", "data\\menu",
                                                        "data\\levels", "data\\lib"},
                                                       "*.lua"),
                                     patterns),
                       FileJob{nullptr, &context}, compile_luas_job, true);
    if (settings.anims)
        parallel.start(anims_step, "compile anims",
                       keep_matching(recursive_sources(files, {"db\\animation", "data\\anims"}, "*.korvel"), patterns),
                       FileJob{nullptr, &context}, compile_anims_job, false);
    if (settings.xmls) {
        published = std::make_unique<PublishedFileSystem>(context);
        parallel.start(xmls_step, "compile xmls", keep_matching(xml_sources(files), patterns),
                       FileJob{nullptr, &context}, compile_xmls_job, false);
    }
    parallel.wait_all();
}

} // namespace

} // namespace datacompiler

void DataCompiler(const datacompiler::Settings& requested) {
    using namespace datacompiler;
    kvl::Stopwatch stopwatch;
    int64_t started = 0;
    stopwatch.now(&started);

    const Steps& steps = installed_steps();
    const Settings settings = runnable(requested, steps);
    datacompiler::Context context(settings);
    if (steps.texture_custom_data)
        kvl::DatabaseEntry::register_custom_data(kvl::idstring("texture"), steps.texture_custom_data);

    write_banner(context);
    write_report_header(context);

    if (settings.ogg_info)
        compile_ogg_info(context);
    if (settings.physx_cooking)
        steps.physx_cooker(context);
    if (settings.database)
        compile_database_index(context);
    run_parallel_steps(context, steps);

    context.finished = true;
    write_report_target(context, version_file_path(settings.target_platform), {});
    write_report_end(context);

    int64_t ended = 0;
    stopwatch.now(&ended);
    std::ostringstream line;
    line.precision(3);
    line << "FINISHED COMPILING (" << static_cast<float>(stopwatch.seconds_between(ended, started)) << "s)\n\n";
    *context.log << line.str() << std::flush;
}
