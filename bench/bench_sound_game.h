#pragma once
// A game for sound benchmarks: a temporary root with the sound configuration
// and settings, the project database naming the configuration (add more
// entries, then open), and OpenAL Soft's loopback device as the backend.
#include "openal/al_backend.h"
#include "openal/device.h"
#include "openal/device_info.h"

#include "korvelx/config/database/main_database.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/virtual_filesystem.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

namespace bench_sound {

class SoundBenchGame {
public:
    explicit SoundBenchGame(const std::string& prefix) {
        namespace fs = std::filesystem;
        root = fs::temp_directory_path() / (prefix + std::to_string(std::random_device{}()));
        fs::create_directories(root / "db/sound");
        fs::create_directories(root / "data/settings");
        std::ofstream(root / "db/sound/sound_config.xml")
            << R"(<sound_config><devices><device name="OpenAL Soft" min_voices="8" max_voices="64"/></devices></sound_config>)";
        std::ofstream(root / "data/settings/sound_settings.xml") << "<sound_settings/>";
        files = std::make_unique<kvl::VirtualFileSystem>(std::make_unique<kvl::DiskFileSystem>(root.string() + "/"));
        database = std::make_unique<kvl::MainDatabase>(false, files.get(), "");
        add_entry("sound_config", "sound_config", "db/sound/sound_config.xml");
    }
    ~SoundBenchGame() {
        device.reset();
        delete kvl::Singleton<openal::DeviceInfo>::instance();
        openal::set_al_backend(nullptr);
        database.reset();
        files.reset();
        std::filesystem::remove_all(root);
    }
    SoundBenchGame(const SoundBenchGame&) = delete;
    SoundBenchGame& operator=(const SoundBenchGame&) = delete;

    void add_entry(const char* type, const std::string& name, const std::string& path) {
        database->add(kvl::DatabaseEntry(kvl::idstring(type), kvl::idstring(name.c_str()), {}, kvl::idstring("xml"),
                                         path),
                      false, true);
    }
    // The database as the device reads it, and the player's settings.
    void open() {
        database->set_readonly(true);
        openal::set_al_backend(openal::make_loopback_backend());
        openal::DeviceInfo::instance()->load_settings();
    }

    std::filesystem::path root;
    std::unique_ptr<kvl::VirtualFileSystem> files;
    std::unique_ptr<kvl::MainDatabase> database;
    std::unique_ptr<openal::Device> device;
};

} // namespace bench_sound
