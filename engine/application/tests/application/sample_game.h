#pragma once
// The sample game started in-process from a copy of the project's sample
// folder, as the shell starts it: its source data compiled, the context read,
// the application initialized and the main program run. Frames go through
// Application::run_frame, the loop the executable runs.

#include "application/application.h"
#include "application/application_info.h"
#include "context/context.h"
#include "datacompiler/animation_step.h"
#include "datacompiler/data_compiler.h"
#include "datacompiler/font_step.h"
#include "datacompiler/ogg_info_step.h"
#include "datacompiler/texture_step.h"
#include "utility/progress_indicator.h"

#include "korvelx/utility/engine_config.h"
#include "korvelx/utility/threads/threadmanager.h"
#include "korvelx/utility/timers/timer_manager.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kvl_test {

namespace sample_fs = std::filesystem;

// Files a test puts in the game's folder before the game starts (its file
// system lists the folder then): a path under the folder and its bytes.
using SampleFiles = std::vector<std::pair<std::string, std::string>>;

struct SampleGameFolder {
    // The sample's scene of three meshes unless the caller brings a main
    // program of its own.
    static constexpr const char* scene_program = "local sample_scene = require(\"sample_scene\")\n"
                                                 "function init() sample_scene.load() end\n"
                                                 "function update(time, delta) end\n"
                                                 "function render() sample_scene.render() end\n";

    explicit SampleGameFolder(bool threaded, const std::string& main_program = scene_program,
                              const SampleFiles& files = {})
        : path(sample_fs::temp_directory_path() /
               ("kvl_sample_bench_" + std::to_string(std::random_device{}()))) {
        sample_fs::copy(KVL_SAMPLE_DIR, path, sample_fs::copy_options::recursive);
        // The sample's context asks for the render thread; the caller chooses.
        const sample_fs::path context = path / "context.xml";
        std::stringstream text;
        text << std::ifstream(context).rdbuf();
        std::string xml = text.str();
        const std::string shipped = "<threaded_renderer value=\"true\"/>";
        const size_t at = xml.find(shipped);
        if (at == std::string::npos) throw std::runtime_error("the sample's context names no renderer thread choice");
        xml.replace(at, shipped.size(), threaded ? shipped : "<threaded_renderer value=\"false\"/>");
        std::ofstream(context, std::ios::binary | std::ios::trunc) << xml;
        std::ofstream(path / "data" / "lib" / "main.lua", std::ios::binary | std::ios::trunc) << main_program;
        for (const auto& [name, bytes] : files)
            std::ofstream(path / name, std::ios::binary | std::ios::trunc) << bytes;
    }
    ~SampleGameFolder() {
        std::error_code ignored;
        sample_fs::remove_all(path, ignored);
    }
    const sample_fs::path path;
};

struct SampleGame {
    explicit SampleGame(bool threaded, const std::string& main_program = SampleGameFolder::scene_program,
                        const SampleFiles& files = {})
        : folder(threaded, main_program, files) {
        const std::string root = folder.path.string() + "/";
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("ALSOFT_CONF", (root + "alsoft.conf").c_str(), 1);
        kvl::EngineConfig::set_file_path(root + "korvelx.cfg");
        ApplicationInfo& info = *ApplicationInfo::instance();
        info.set_start_directory(root);
        if (!kvl::ThreadManager::instance()) new kvl::ThreadManager("Main");
        datacompiler::install_font_step();
        // The walker's animations ship as sources.
        datacompiler::install_animation_step();
        datacompiler::install_ogg_info_step();
        datacompiler::install_texture_step();
        DataCompiler(info._compile_settings);
        context = std::make_unique<Context>("context.xml");
        application = std::make_unique<Application>(*context);
        NullProgressIndicator progress;
        if (!application->initialize(progress)) throw std::runtime_error("the sample did not start");
        application->exec_program(context->_main_program, context->_main_program);
        kvl::TimerManager& timers = *kvl::TimerManager::instance();
        timers.main().reset();
        timers.wall().reset();
        timers.wall_running().reset();
    }
    ~SampleGame() {
        application.reset();
        context.reset();
    }

    SampleGameFolder folder;
    std::unique_ptr<Context> context;
    std::unique_ptr<Application> application;
};

} // namespace kvl_test
