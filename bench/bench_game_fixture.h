// A game started in a temporary folder for the application benchmarks: the
// configuration, context, scene list, main script and an empty database are
// written there, and the application is started as the shell starts it
// (without the console and the instance lock).
#pragma once

#include "application/application.h"
#include "application/application_info.h"
#include "context/context.h"
#include "utility/progress_indicator.h"

#include "korvelx/collections/inplace.h"
#include "korvelx/config/database/database.h"
#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/utility/engine_config.h"
#include "korvelx/utility/threads/threadmanager.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

inline void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Folders whose owners live to the end of the process (a benchmark's game is
// made once and never destroyed) go when the process ends.
struct FoldersLeftAtExit {
    ~FoldersLeftAtExit() {
        std::error_code ignored;
        for (const fs::path& path : paths) fs::remove_all(path, ignored);
    }
    std::vector<fs::path> paths;
};
inline FoldersLeftAtExit& folders_left_at_exit() {
    static FoldersLeftAtExit folders;
    return folders;
}

// A temporary folder, removed however the set-up that fills it ends.
struct TemporaryFolder {
    explicit TemporaryFolder(const std::string& prefix)
        : path(fs::temp_directory_path() / (prefix + std::to_string(std::random_device{}()))) {
        folders_left_at_exit().paths.push_back(path);
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    const fs::path path;
};

// A game starts only with a sound device: the project's sound configuration
// entry (OpenAL Soft's one device under "custom"), its file, the player's
// settings, OpenAL Soft settings that mix to nothing and the Ogg table.
inline void add_sound_config_entry(kvl::Database& database) {
    database.add(kvl::DatabaseEntry(kvl::idstring("sound_config"), kvl::idstring("sound_config"), {},
                                    kvl::idstring("xml"), "db/sound_config.xml"),
                 false, true);
}
inline void write_sound_files(const fs::path& root) {
    write(root / "db/sound_config.xml",
          R"(<sound_config><devices><device name="custom" min_voices="8" max_voices="32"/></devices></sound_config>)");
    write(root / "data/settings/sound_settings.xml", "<sound_settings/>");
    write(root / "alsoft.conf", "[general]\ndrivers = null\n");
    // The compiled Ogg information table of a database without Ogg waves.
    const uint32_t ogg_table[8] = {0x3EE6328F, 0, 0, 32, 0, 32, 0, 32};
    write(root / "compiled/win32/db/ogg_info.blb", std::string(reinterpret_cast<const char*>(ogg_table), sizeof ogg_table));
    setenv("ALSOFT_CONF", (root / "alsoft.conf").c_str(), 0);
}

// What differs between the benchmarks' games.
struct GameFiles {
    std::string folder_prefix;
    std::string game_name = R"(short_name="Bench" long_name="bench" full_name="bench")";
    std::string scenes = R"(<scenes><world layer_setup="world"/></scenes>)";
    std::string main_script = "function init() end\n";
    std::string database_name = "bench";
    std::string failure = "the game did not start";
    // Further files (path below the folder, bytes), there before the game starts.
    std::vector<std::pair<std::string, std::string>> extra_files = {};
};

struct StartedGame {
    explicit StartedGame(const GameFiles& files) : folder(files.folder_prefix) {
        const fs::path& root = folder.path;
        write(root / "korvelx.cfg", "[all]\nbundled_build=true\n");
        write(root / "context.xml", "<context>\n    <game_name " + files.game_name + R"(/>
    <script base="data/lib" exec="main"/>
    <scene_config file="data/settings/scenes.xml"/>
    <threaded_renderer value="false"/>
    <windows disable_user_folder="true"/>
</context>)");
        write(root / "data/settings/scenes.xml", files.scenes);
        write(root / "compiled/win32/data/lib/main.luc", files.main_script);
        // The project database: an info file and an index holding only the sound configuration.
        write(root / "db/info.xml", "<database name=\"" + files.database_name + "\"/>");
        // The compiled index, where the application opens it.
        std::string index = kvl::inplace::compiled_xml_file_name("index.xml", 0);
        std::replace(index.begin(), index.end(), '\\', '/');
        kvl::Database database(false, nullptr, "");
        add_sound_config_entry(database);
        auto* store = new kvl::MemoryDataStore();
        kvl::Archive out("memory", store, 0, 0, true);
        database.save_binary(out);
        write(root / index, std::string(reinterpret_cast<const char*>(store->data()), static_cast<size_t>(out.size())));
        write_sound_files(root);
        for (const auto& [path, bytes] : files.extra_files) write(root / path, bytes);

        kvl::EngineConfig::set_file_path((root / "korvelx.cfg").string());
        ApplicationInfo::instance()->set_start_directory(root.string() + "/");
        if (!kvl::ThreadManager::instance()) new kvl::ThreadManager("Main");
        context = std::make_unique<Context>("context.xml");
        application = std::make_unique<Application>(*context);
        NullProgressIndicator progress;
        if (!application->initialize(progress)) throw std::runtime_error(files.failure);
        application->exec_program("main", "main");
    }
    ~StartedGame() {
        application.reset();
        context.reset();
    }

    TemporaryFolder folder;
    std::unique_ptr<Context> context;
    std::unique_ptr<Application> application;
};

} // namespace bench
