#pragma once
// A game's sound files in a temporary folder seen through the virtual file
// system: the project database with its "sound_config" entry and the
// player's settings file. Devices open as OpenAL Soft loopback devices, so
// what they play can be rendered and measured.
#include "openal/device/al_backend.h"
#include "openal/device/device.h"
#include "openal/device/device_info.h"

#include "korvelx/config/database/main_database.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/virtual_filesystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace openal_test {

namespace fs = std::filesystem;

// The configuration every sound test starts from: OpenAL Soft's own device,
// and a settings file that keeps the player's choice.
inline const char* const plain_sound_config = R"(<sound_config>
    <devices><device name="OpenAL Soft" min_voices="8" max_voices="64"/></devices>
</sound_config>)";

class SoundFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // OpenAL Soft reads its settings once a process, at its first use: a
        // process whose first sound test comes before any game must already
        // name the settings that mix to nothing.
        setenv("ALSOFT_CONF", KVL_SAMPLE_DIR "/alsoft.conf", 0);
        // A parameterised test's name has a '/': the folder stays one folder.
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(test.begin(), test.end(), '/', '_');
        root = fs::path(::testing::TempDir()) / ("kvl_sound_" + std::to_string(getpid()) + "_" + test);
        fs::remove_all(root);
        fs::create_directories(root);
        files = std::make_unique<kvl::VirtualFileSystem>(std::make_unique<kvl::DiskFileSystem>(root.string() + "/"));
        openal::set_al_backend(openal::make_loopback_backend());
    }
    void TearDown() override {
        device.reset();
        delete kvl::Singleton<openal::DeviceInfo>::instance();
        database.reset();
        files.reset();
        openal::set_al_backend(nullptr);
        fs::remove_all(root);
    }

    void write(const std::string& relative, const std::string& text) {
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative, std::ios::binary | std::ios::trunc) << text;
    }
    // The project database, with the sound configuration entry unless the
    // text is null.
    void make_database(const char* sound_config) {
        database = std::make_unique<kvl::MainDatabase>(false, files.get(), "");
        if (sound_config) {
            database->add(kvl::DatabaseEntry(kvl::idstring("sound_config"), kvl::idstring("sound_config"), {},
                                             kvl::idstring("xml"), "db/sound/sound_config.xml"),
                          false, true);
            write("db/sound/sound_config.xml", sound_config);
        }
        database->set_readonly(true);
    }
    void write_settings(const std::string& xml) { write("data/settings/sound_settings.xml", xml); }

    openal::DeviceInfo& info() { return *openal::DeviceInfo::instance(); }
    // The start-up's order: the settings, then the device.
    openal::Device& start_device(const char* sound_config = plain_sound_config,
                                 const std::string& settings = "<sound_settings/>") {
        make_database(sound_config);
        write_settings(settings);
        info().load_settings();
        device = std::make_unique<openal::Device>();
        return *device;
    }

    fs::path root;
    std::unique_ptr<kvl::VirtualFileSystem> files;
    std::unique_ptr<kvl::MainDatabase> database;
    std::unique_ptr<openal::Device> device;
};

} // namespace openal_test
