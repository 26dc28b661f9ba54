#pragma once
// A copy of the fixture project in a fresh folder that is the start
// directory of the run, stand-ins for the steps of other subsystems, and
// helpers to set file times and read what a compile wrote.
#include "../../../korvelx/tests/files/temp_folder.h"

#include "application/application_info.h"
#include "datacompiler/data_compiler.h"
#include "datacompiler/settings.h"
#include "datacompiler/steps.h"
#include "datacompiler/versions.h"

#include "korvelx/config/database/main_database.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/threads/workmanager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace kvl_test {

// A fixed time long ago, plus seconds.
inline std::filesystem::file_time_type file_time(int seconds) {
    using namespace std::chrono;
    return file_clock::from_sys(sys_seconds{std::chrono::seconds(1'600'000'000 + seconds)});
}

// The font stand-in: "FONT", the byte order and the source text.
inline datacompiler::Bytes font_stand_in(kvl::Archive& source, bool byte_swap) {
    std::string text(source.size(), '\0');
    if (!text.empty())
        source.checked_read(text.data(), static_cast<uint32_t>(text.size()));
    const std::string blob = std::string("FONT") + (byte_swap ? "S" : "N") + text;
    return datacompiler::Bytes(blob.begin(), blob.end());
}

// The Ogg stand-in: "OGG", the byte order and the names of the main
// database's Ogg waves in byte order, one a line.
inline datacompiler::Bytes ogg_stand_in(bool byte_swap) {
    std::vector<const kvl::DatabaseEntry*> waves;
    kvl::MainDatabase::instance()->find_entries(kvl::idstring("wave"), waves, true);
    std::vector<std::string> names;
    for (const kvl::DatabaseEntry* wave : waves)
        if (wave->extension() == kvl::idstring("ogg"))
            names.push_back(wave->name().to_string());
    std::sort(names.begin(), names.end());
    std::string blob = std::string("OGG") + (byte_swap ? "S" : "N") + "\n";
    for (const std::string& name : names)
        blob += name + "\n";
    return datacompiler::Bytes(blob.begin(), blob.end());
}

class CompileProject : public ::testing::Test {
protected:
    void SetUp() override {
        const std::filesystem::path project = std::filesystem::path(KVL_TEST_DATA_DIR) / "datacompiler" / "project";
        std::filesystem::copy(project, folder.path(), std::filesystem::copy_options::recursive);
        // Every source is old, so whatever a run writes is newer.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path()))
            if (entry.is_regular_file())
                std::filesystem::last_write_time(entry.path(), file_time(0));
        ApplicationInfo::instance()->set_start_directory(folder.path());
        // Works run on the calling thread as they start, so logs and reports
        // come in a fixed order.
        kvl::workmanager::delete_work_manager();
        datacompiler::Steps steps;
        steps.font_converter = font_stand_in;
        steps.ogg_info_builder = ogg_stand_in;
        datacompiler::install_steps(steps);
        settings.anims = false;
        settings.physx_cooking = false;
    }
    void TearDown() override { datacompiler::install_steps({}); }

    void compile() { DataCompiler(settings); }
    // Runs a compile and returns what it logged on "INF", one entry a line.
    std::vector<std::string> compile_logged() {
        kvl::LogCapture capture;
        compile();
        std::vector<std::string> lines;
        for (const kvl::LogCapture::Line& line : capture.lines())
            if (line.channel == "INF")
                lines.push_back(line.text.substr(0, line.text.find('\n')));
        return lines;
    }

    bool exists(const std::string& relative) const { return std::filesystem::exists(folder / relative); }
    std::string read(const std::string& relative) const { return folder.read(relative); }
    void write(const std::string& relative, const std::string& text, int seconds) const {
        folder.write(relative, text);
        set_time(relative, seconds);
    }
    void set_time(const std::string& relative, int seconds) const {
        std::filesystem::last_write_time(folder / relative, file_time(seconds));
    }
    // Newer than anything a run has written: an hour ahead of the clock.
    void touch(const std::string& relative) const {
        std::filesystem::last_write_time(folder / relative,
                                         std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
    }
    std::filesystem::file_time_type time_of(const std::string& relative) const {
        return std::filesystem::last_write_time(folder / relative);
    }
    std::string report() const { return read("compile_report.xml"); }
    std::string version_file(const std::string& platform = "win32") const {
        return read("compiled/" + platform + "/compile_version.xml");
    }
    datacompiler::Versions stored_versions(const std::string& platform = "win32") const {
        kvl::DiskFileSystem files(folder.path());
        return datacompiler::Versions::read(files, "compiled\\" + platform + "\\compile_version.xml");
    }
    // The lines of "Compiling " in a log, without that prefix.
    static std::vector<std::string> compiled(const std::vector<std::string>& log) {
        std::vector<std::string> names;
        for (const std::string& line : log)
            if (line.rfind("Compiling ", 0) == 0)
                names.push_back(line.substr(10));
        return names;
    }

    TempFolder folder;
    datacompiler::Settings settings;
};

} // namespace kvl_test
