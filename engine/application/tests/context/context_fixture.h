#pragma once
// A start folder with a context file, and a home whose data, shared and
// configuration folders are fresh for each test, for building a Context.
// ContextFolders is the same without the test, for fixtures of another base.
#include "../application/scoped_environment.h"

#include "../../../korvelx/tests/files/temp_folder.h"

#include "application/application_info.h"
#include "context/context.h"
#include "context/steam_language.h"

#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/engine_config.h"
#include "korvelx/utility/files/virtual_filesystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace kvl_test {

struct ContextFolders {
    void set_up() {
        env.set("HOME", folder / "home");
        env.set("XDG_DATA_HOME", folder / "userdata");
        env.set("XDG_DATA_DIRS", folder / "shared");
        env.set("XDG_CONFIG_HOME", folder / "config");
        folder.make_dir("shared");
        folder.make_dir("start");
        write_config("");

        ApplicationInfo* info = ApplicationInfo::instance();
        info->set_start_directory(start());
        info->_executable_directory = folder / "exe/";
        info->_extra_data_directory.clear();
        info->_file_access_mode = 0;
        info->_start_program.clear();
        info->_allow_fix_and_continue = true;
        info->_branch = "production";
        info->_revision = "0";
        set_steam_language_source(nullptr);
        Context::set_processor_count_source(nullptr);
    }
    void tear_down() {
        context.reset();
        set_steam_language_source(nullptr);
        Context::set_processor_count_source(nullptr);
        kvl::EngineConfig::set_file_path(folder / "no.cfg");
    }

    // The start folder, with a trailing "/".
    std::string start() const { return folder / "start/"; }
    // The user storage for the short name "Tanks".
    std::string user_storage() const { return folder / "userdata/Tanks/"; }

    void write_config(const std::string& text) {
        folder.write("korvelx.cfg", text);
        kvl::EngineConfig::set_file_path(folder / "korvelx.cfg");
    }
    void write_start(const std::string& relative, const std::string& bytes) { folder.write("start/" + relative, bytes); }
    void write_context(const std::string& children) {
        write_start("context.xml", "<context>" + children + "</context>");
    }
    Context& make_context(const std::string& file = "context.xml") {
        context = std::make_unique<Context>(file);
        return *context;
    }

    // The whole file as the virtual file system reads it, or "<absent>".
    static std::string read(const std::string& path) {
        kvl::Archive archive = kvl::VirtualFileSystem::instance()->open(path, "r", "", 0);
        if (!kvl::is_valid_archive(archive))
            return "<absent>";
        std::string bytes(archive.size(), '\0');
        if (!bytes.empty())
            archive.checked_read(bytes.data(), static_cast<uint32_t>(bytes.size()));
        return bytes;
    }
    static bool write(const std::string& path, const std::string& bytes) {
        kvl::Archive archive = kvl::VirtualFileSystem::instance()->open(path, "w", "", 0);
        if (!kvl::is_valid_archive(archive))
            return false;
        archive.checked_write(bytes.data(), static_cast<uint32_t>(bytes.size()));
        return true;
    }

    TempFolder folder;
    ScopedEnvironment env;
    std::unique_ptr<Context> context;
};

class ContextTest : public ::testing::Test, public ContextFolders {
protected:
    void SetUp() override { set_up(); }
    void TearDown() override { tear_down(); }
};

} // namespace kvl_test
