// Every writer of files kept for a later run goes through the whole-file
// writer: a failure at the first write, a middle write or the rename leaves
// the target with exactly its previous bytes, no temporary file, and an
// error (or warning) that names the target.
#include "korvelx/config/database/database.h"
#include "korvelx/script/classes/script_filesystem.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/utility/files/disk_error.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/file_access_logger.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/layered/priority_filesystem.h"
#include "korvelx/utility/layered/savedgames_filesystem.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/profiler/profiler.h"
#include "korvelx/utility/xml/xml_document.h"
#include "platform/files/whole_file.h"

#include "../config/database/database_test_support.h"
#include "../script/script_test_support.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

namespace {

namespace fs = std::filesystem;
using kvl::idstring;
using kvl_test::TempFolder;

// Temporary files of the whole-file writer anywhere below folder.
std::vector<std::string> leftovers(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().extension() == ".tmp")
            found.push_back(entry.path().string());
    return found;
}

// Runs a script with "fs", the script file system over the folder.
void run_script(TempFolder& folder, const std::string& code) {
    kvl::VirtualFileSystem vfs(std::make_unique<kvl::DiskFileSystem>(folder.path()));
    kvl::LuaInterpreter interpreter{0, true, true, true, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    kvl::ScriptFileSystem files;
    files.push(L);
    lua_setfield(L, LUA_GLOBALSINDEX, "fs");
    kvl::script_test::run(L, code);
}

// One writer: prepare makes a folder with the target's old bytes; write
// does the writer's work and answers what it reported (error or log).
struct Writer {
    const char* name;
    std::string target; // relative to the folder
    bool several_writes;
    std::function<void(TempFolder&)> prepare;
    std::function<void(TempFolder&)> write;
};

struct Outcome {
    std::string old_bytes, reported;
};

Outcome run(const Writer& writer, TempFolder& folder, int fail_write, bool fail_rename, int* writes = nullptr) {
    writer.prepare(folder);
    Outcome result;
    result.old_bytes = folder.read(writer.target);
    kvl::LogCapture log;
    platform::set_whole_file_seam({fs::path(writer.target).filename().string(), fail_write, fail_rename});
    try {
        writer.write(folder);
    } catch (const std::exception& error) {
        result.reported = error.what();
    }
    if (writes)
        *writes = platform::whole_file_seam_writes();
    platform::set_whole_file_seam({});
    for (const auto& line : log.lines())
        if (line.channel == "WRN" || line.channel == "ERR")
            result.reported += line.text;
    return result;
}

std::vector<Writer> writers() {
    return {
        {"database index.xml", "project/index.xml", false,
         [](TempFolder& f) {
             fs::copy(std::string(KVL_TEST_DATA_DIR) + "/database/project", f / "project", fs::copy_options::recursive);
         },
         [](TempFolder& f) {
             kvl::DiskFileSystem disk(f.path());
             kvl::Database db(false, &disk, "project");
             ASSERT_TRUE(db.load());
             db.remove_entry(idstring("unit"), idstring("tank"), {});
             db.save(true);
         }},
        {"database local.xml", "project/local.xml", false,
         [](TempFolder& f) {
             fs::copy(std::string(KVL_TEST_DATA_DIR) + "/database/project", f / "project", fs::copy_options::recursive);
             f.write("project/local.xml", "<local/>");
         },
         [](TempFolder& f) {
             kvl::DiskFileSystem disk(f.path());
             kvl::Database db(false, &disk, "project");
             ASSERT_TRUE(db.load());
             db.remove_entry(idstring("unit"), idstring("tank"), {});
             db.save(false);
         }},
        {"database entry file", "project/unit/tank.xml", false,
         [](TempFolder& f) {
             fs::copy(std::string(KVL_TEST_DATA_DIR) + "/database/project", f / "project", fs::copy_options::recursive);
         },
         [](TempFolder& f) {
             kvl::DiskFileSystem disk(f.path());
             kvl::Database db(false, &disk, "project");
             ASSERT_TRUE(db.load());
             const kvl::DatabaseEntry& tank = db.find(idstring("unit"), idstring("tank"), {});
             kvl::Node node;
             db.read_entry_node(tank, node);
             node.set_parameter(idstring("speed"), "12");
             db.save_node(node, tank);
         }},
        {"saved game", "saves/save1.sav", false, [](TempFolder& f) { f.write("saves/save1.sav", "previous save"); },
         [](TempFolder& f) {
             kvl::SavedGamesFileSystem saves(f.path());
             kvl::Archive out = saves.open_savegame("save1.sav", "w", 0, 0, "", 0);
             out.checked_write("the new save", 12);
             out.close();
         }},
        {"compiled xml twin", "compiled/win32/data/a.xmb", true,
         [](TempFolder& f) {
             f.write("compiled/win32/data/a.xmb", "an old twin");
             f.write("data/a.xml", "<a><b x=\"1\"/><c y=\"2\">text</c></a>");
             const auto old = fs::last_write_time(f / "compiled/win32/data/a.xmb");
             fs::last_write_time(f / "data/a.xml", old + std::chrono::seconds(10));
         },
         [](TempFolder& f) {
             kvl::VirtualFileSystem vfs(std::make_unique<kvl::DiskFileSystem>(f.path()));
             kvl::XMLDocument::compile_enabled = true;
             kvl::XMLDocument document;
             const bool parsed = document.parse_from_file("data\\a.xml", 0);
             kvl::XMLDocument::compile_enabled = false;
             // A failed twin never fails the parse.
             EXPECT_TRUE(parsed);
         }},
        {"script file", "notes.txt", true, [](TempFolder& f) { f.write("notes.txt", "old notes"); },
         [](TempFolder& f) {
             run_script(f, R"(
                 local out = fs:open("notes.txt", "w")
                 for i = 1, 6 do out:puts("line " .. i) end
                 out:close()
             )");
         }},
        {"script copy", "copy.txt", false,
         [](TempFolder& f) {
             f.write("copy.txt", "old copy");
             f.write("source.txt", "the source");
         },
         [](TempFolder& f) { run_script(f, R"(fs:copy_file("source.txt", "copy.txt"))"); }},
        {"database entry opened for writing", "project/unit/tank.xml", true,
         [](TempFolder& f) {
             fs::copy(std::string(KVL_TEST_DATA_DIR) + "/database/project", f / "project", fs::copy_options::recursive);
         },
         [](TempFolder& f) {
             kvl::DiskFileSystem disk(f.path());
             kvl::Database db(false, &disk, "project");
             ASSERT_TRUE(db.load());
             kvl::Archive out = db.open_file(db.find(idstring("unit"), idstring("tank"), {}), "w");
             for (int i = 0; i < 6; ++i)
                 out.checked_write("<unit/>", 7);
             out.close();
         }},
        {"profiler dump", "profile_dump.txt", false, [](TempFolder& f) { f.write("profile_dump.txt", "old dump"); },
         [](TempFolder& f) {
             kvl::Profiler profiler;
             profiler.dump_frames(1, f / "profile_dump.txt");
             profiler.stop(profiler.start("a", ""));
             profiler.next_frame(false);
         }},
        {"file-access log", "_file_access_log.xml", true, [](TempFolder& f) { f.write("_file_access_log.xml", "old log"); },
         [](TempFolder& f) {
             kvl::FileAccessLogger logger;
             logger.open(f / "_file_access_log.xml");
             for (int i = 0; i < 6; ++i)
                 logger.log_open("data/" + std::to_string(i), "r");
             logger.close();
         }},
    };
}

TEST(WholeFileWriters, AFailedStepLeavesThePreviousFile) {
    for (const Writer& writer : writers()) {
        SCOPED_TRACE(writer.name);
        // A run that succeeds: the target changes, and its writes are counted.
        int writes = 0;
        {
            TempFolder folder;
            const Outcome good = run(writer, folder, 0, false, &writes);
            EXPECT_NE(folder.read(writer.target), good.old_bytes);
            EXPECT_EQ(leftovers(folder.path()), std::vector<std::string>{});
        }
        ASSERT_GE(writes, 1);
        struct Step {
            const char* name;
            int write;
            bool rename;
        };
        std::vector<Step> steps{{"first write", 1, false}, {"rename", 0, true}};
        if (writer.several_writes) {
            ASSERT_GE(writes, 3);
            steps.push_back({"middle write", writes / 2 + 1, false});
        }
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            TempFolder folder;
            const Outcome failed = run(writer, folder, step.write, step.rename);
            EXPECT_EQ(folder.read(writer.target), failed.old_bytes);
            EXPECT_EQ(leftovers(folder.path()), std::vector<std::string>{});
            const std::string name = fs::path(writer.target).filename().string();
            EXPECT_NE(failed.reported.find(name), std::string::npos) << failed.reported;
        }
    }
}

} // namespace
