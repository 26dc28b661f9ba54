// Scripts reach files through the script file system over a real file-system
// stack: a writable data folder and the saved games.
#include "../../files/temp_folder.h"
#include "../script_test_support.h"
#include "korvelx/config/node.h"
#include "korvelx/script/classes/script_filesystem.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/layered/priority_filesystem.h"
#include "korvelx/utility/layered/savedgames_filesystem.h"
#include "korvelx/utility/files/virtual_filesystem.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace {

using kvl::script_test::eval;
using kvl::script_test::run;
using kvl_test::TempFolder;
using testing::HasSubstr;

class ScriptFiles : public ::testing::Test {
protected:
    ScriptFiles() {
        auto* disk = new kvl::DiskFileSystem(data.path());
        stack->mount("", disk, 400, false, true);
        stack->mount("", disk, 400, true, false);
        stack->mount("saves", &saves, 5, false, false);
        stack->mount("saves", &saves, 100, true, false);
        files.push(L);
        lua_setfield(L, LUA_GLOBALSINDEX, "fs");
    }

    TempFolder data;
    TempFolder user;
    kvl::SavedGamesFileSystem saves{user.path()};
    kvl::PriorityFileSystem* stack = new kvl::PriorityFileSystem;
    kvl::VirtualFileSystem vfs{std::unique_ptr<kvl::FileSystem>(stack)};
    kvl::LuaInterpreter interpreter{0, true, true, true, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    kvl::ScriptFileSystem files;
};

TEST_F(ScriptFiles, WrittenLinesReadBack) {
    run(L, R"(
        local f = fs:open("notes.txt", "w")
        f:puts("abc")
        f:write("-")
        f:print(1, "x", {}, nil, 2.5)
        f:printf("%d/%s", 7, "y")
        f:close()
    )");
    EXPECT_EQ(data.read("notes.txt"), "abc\r\n-1x2.57/y");

    data.write("lines.txt", "one\r\ntwo\nrest");
    run(L, R"(
        f = fs:open("lines.txt", "r")
        first = f:gets()
        second = f:gets()
        rest = f:read()
        done = f:at_end()
    )");
    EXPECT_EQ(eval(L, "first .. '|' .. second .. '|' .. rest"), "one|two|rest");
    EXPECT_EQ(eval(L, "done"), "true");
    EXPECT_EQ(eval(L, "f.type_name"), "ScriptFile");
}

TEST_F(ScriptFiles, ClosedFileIsDeadAndItsBytesAreOnDisk) {
    run(L, R"(
        f = fs:open("a.txt", "w")
        f:write("xyz")
        alive_before = f:alive()
        fs:close(f)
        fs:close(42) -- anything but a file is ignored
    )");
    EXPECT_EQ(eval(L, "alive_before"), "true");
    EXPECT_EQ(eval(L, "f:alive()"), "false");
    EXPECT_EQ(eval(L, "tostring(f)"), "[ScriptFile NULL]");
    EXPECT_EQ(data.read("a.txt"), "xyz");
    EXPECT_ANY_THROW(run(L, "f:write('more')"));
}

TEST_F(ScriptFiles, MissingFileOpensAsAnEmptyNullFile) {
    kvl::LogCapture log;
    run(L, R"(
        f = fs:open("missing.txt", "r")
        f:puts("ignored")
        f:close()
    )");
    EXPECT_EQ(eval(L, "f.type_name"), "NullScriptFile");
    EXPECT_EQ(eval(L, "f:read()"), "");
    EXPECT_EQ(eval(L, "f:gets()"), "");
    EXPECT_EQ(eval(L, "f:at_end()"), "true");
    EXPECT_EQ(eval(L, "f:alive()"), "true");
    std::vector<kvl::LogCapture::Line> errors;
    for (const auto& line : log.lines())
        if (line.channel == "ERR")
            errors.push_back(line);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, "File open error - missing.txt, flags: r\n");
}

TEST_F(ScriptFiles, SavedGamesAreNotOpenedThroughScripts) {
    EXPECT_ANY_THROW(run(L, R"(fs:open("/saves/save0.sav", "w"))"));
}

TEST_F(ScriptFiles, CopyOntoAFolderKeepsTheName) {
    data.write("a/x.txt", "payload");
    data.make_dir("b");
    EXPECT_EQ(eval(L, R"(fs:copy_file("a/x.txt", "b"))"), "true");
    EXPECT_EQ(data.read("b/x.txt"), "payload");
    EXPECT_EQ(eval(L, R"(fs:copy_file("a/x.txt", "c/deep/y.txt"))"), "true");
    EXPECT_EQ(data.read("c/deep/y.txt"), "payload");
    EXPECT_EQ(eval(L, R"(fs:copy_file("a/none.txt", "b"))"), "false");
}

// A copy onto its own source would empty it: it is refused, whatever name
// reaches the source.
TEST_F(ScriptFiles, CopyOntoItsOwnSourceIsRefused) {
    data.write("dir/notes.txt", "keep me");
    std::filesystem::create_symlink(data / "dir/notes.txt", data / "alias.txt");
    std::filesystem::create_hard_link(data / "dir/notes.txt", data / "hard.txt");
    const std::pair<const char*, const char*> copies[] = {
        {"dir/notes.txt", "dir/notes.txt"},
        {"dir/notes.txt", "dir"},
        {"dir/notes.txt", "dir/"},
        {"dir//notes.txt", "/dir/./notes.txt"},
        {"dir/notes.txt", "DIR/Notes.txt"},
        {"alias.txt", "dir/notes.txt"},
        {"dir/notes.txt", "hard.txt"},
    };
    for (const auto& [from, to] : copies) {
        SCOPED_TRACE(std::string(from) + " -> " + to);
        kvl::LogCapture log;
        EXPECT_EQ(eval(L, "fs:copy_file('" + std::string(from) + "', '" + to + "')"), "false");
        EXPECT_EQ(data.read("dir/notes.txt"), "keep me");
        size_t warnings = 0;
        for (const auto& line : log.lines())
            warnings += line.channel == "WRN" && line.text.find("onto itself") != std::string::npos;
        EXPECT_EQ(warnings, 1u);
    }
}

// A file written anew changes only when the script closes it or drops it;
// a game killed before then leaves the old file. Appending still appends.
TEST_F(ScriptFiles, WrittenFileReplacesTheOldOneWhenClosedOrCollected) {
    data.write("old.txt", "old");
    run(L, R"(
        f = fs:open("old.txt", "w")
        f:write("new")
    )");
    EXPECT_EQ(data.read("old.txt"), "old");
    run(L, "f:close()");
    EXPECT_EQ(data.read("old.txt"), "new");

    run(L, R"(
        local g = fs:open("old.txt", "w")
        g:write("dropped")
        g = nil
    )");
    EXPECT_EQ(data.read("old.txt"), "new");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(data.read("old.txt"), "dropped");

    run(L, R"(
        local a = fs:open("old.txt", "a")
        a:write("+more")
        a:close()
        local rw = fs:open("both.txt", "w+")
        rw:write("back")
        rw:close()
    )");
    EXPECT_EQ(data.read("old.txt"), "dropped+more");
    EXPECT_EQ(data.read("both.txt"), "back");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(data.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"both.txt", "old.txt"}));
}

// The writer's temporary files are no files of the game's.
TEST_F(ScriptFiles, ListingsLeaveTemporaryFilesOut) {
    data.write("d/real.txt", "1");
    data.write("d/.real.txt.999999-0.tmp", "unfinished");
    run(L, "names = table.concat(fs:list('d'), ',')");
    EXPECT_EQ(eval(L, "names"), "real.txt");
}

TEST_F(ScriptFiles, CopyOfAFileLargerThanOnePiece) {
    std::string bytes(200000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 31 % 251);
    data.write("big.bin", bytes);
    EXPECT_EQ(eval(L, R"(fs:copy_file("big.bin", "copy.bin"))"), "true");
    EXPECT_EQ(data.read("copy.bin"), bytes);
}

TEST_F(ScriptFiles, DeleteRemovesATree) {
    data.write("tree/a.txt", "1");
    data.write("tree/sub/b.txt", "2");
    data.write("tree/sub/deeper/c.txt", "3");
    data.write("keep.txt", "k");
    EXPECT_EQ(eval(L, R"(fs:delete_file("tree"))"), "true");
    EXPECT_FALSE(std::filesystem::exists(data / "tree"));
    EXPECT_EQ(eval(L, R"(fs:delete_file("keep.txt"))"), "true");
    EXPECT_FALSE(std::filesystem::exists(data / "keep.txt"));
}

TEST_F(ScriptFiles, WriteProbeLeavesNoTraceAndKeepsContent) {
    data.make_dir("folder");
    data.write("kept.txt", "content");
    EXPECT_EQ(eval(L, R"(fs:can_write_to("folder"))"), "true");
    EXPECT_TRUE(std::filesystem::is_empty(data / "folder"));
    EXPECT_EQ(eval(L, R"(fs:can_write_to("kept.txt"))"), "true");
    EXPECT_EQ(data.read("kept.txt"), "content");
    EXPECT_EQ(eval(L, R"(fs:can_write_to("fresh.txt"))"), "true");
    EXPECT_FALSE(std::filesystem::exists(data / "fresh.txt"));
}

TEST_F(ScriptFiles, Checksums) {
    data.write("empty.txt", "");
    data.write("abc.txt", "abc");
    data.make_dir("dir");
    EXPECT_EQ(eval(L, R"(fs:checksum("empty.txt"))"), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(eval(L, R"(fs:checksum("abc.txt"))"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(eval(L, R"(fs:checksum("dir"))"), "is a directory");
    EXPECT_EQ(eval(L, R"(fs:checksum("none"))"), "does not exist");
}

TEST_F(ScriptFiles, QueriesAndListing) {
    data.write("d/one.txt", "1");
    data.write("d/two.txt", "2");
    data.make_dir("d/sub");
    EXPECT_EQ(eval(L, R"(fs:exists("d/one.txt"))"), "true");
    EXPECT_EQ(eval(L, R"(fs:exists("d/none.txt"))"), "false");
    EXPECT_EQ(eval(L, R"(fs:is_dir("d"))"), "true");
    EXPECT_EQ(eval(L, R"(fs:is_dir("d/one.txt"))"), "false");
    run(L, R"(
        local names = fs:list("d")
        table.sort(names)
        files = table.concat(names, ",")
        folders = table.concat(fs:list("d", true), ",")
    )");
    EXPECT_EQ(eval(L, "files"), "one.txt,two.txt");
    EXPECT_EQ(eval(L, "folders"), "sub");
    EXPECT_EQ(eval(L, R"(fs:make_dir("made"))"), "true");
    EXPECT_TRUE(std::filesystem::is_directory(data / "made"));
    EXPECT_EQ(eval(L, R"(fs:system_path("d/one.txt"))"), data / "d/one.txt");
}

} // namespace

namespace {

TEST_F(ScriptFiles, NewParseXmlReadsAConfigurationNodeTree) {
    kvl::Node::register_script_class();
    data.write("settings.xml", "<root a=\"1\"><child/><child/></root>");
    EXPECT_EQ(eval(L, "fs:new_parse_xml('settings.xml'):num_children()"), "2");
    EXPECT_EQ(eval(L, "fs:new_parse_xml('settings.xml'):parameter('a')"), "1");
    try {
        run(L, "fs:new_parse_xml('missing.xml')");
        ADD_FAILURE() << "a missing file parsed";
    } catch (const std::exception& e) {
        EXPECT_THAT(e.what(), HasSubstr("could not open file missing.xml"));
    }
    lua_settop(L, 0);
}

} // namespace

namespace {

// A link inside the tree may lead out of it: deleting the tree removes the
// link and leaves what it points to.
TEST(ScriptFileLinks, DeleteRemovesLinksWithoutFollowingThem) {
    TempFolder data;
    TempFolder outside;
    outside.write("precious/file.txt", "keep");
    outside.write("single.txt", "keep too");
    data.write("saves/own.txt", "mine");
    std::filesystem::create_directory_symlink(outside / "precious", data / "saves/link");
    std::filesystem::create_symlink(outside / "single.txt", data / "saves/file_link");
    kvl::VirtualFileSystem vfs{std::make_unique<kvl::DiskFileSystem>(data.path())};
    kvl::LuaInterpreter interpreter{0, true, true, true, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    kvl::ScriptFileSystem files;
    files.push(L);
    lua_setfield(L, LUA_GLOBALSINDEX, "fs");

    EXPECT_EQ(eval(L, R"(fs:delete_file("saves/link"))"), "true");
    EXPECT_FALSE(std::filesystem::is_symlink(data / "saves/link"));
    EXPECT_EQ(outside.read("precious/file.txt"), "keep");

    std::filesystem::create_directory_symlink(outside / "precious", data / "saves/link");
    EXPECT_EQ(eval(L, R"(fs:delete_file("saves"))"), "true");
    EXPECT_FALSE(std::filesystem::exists(data / "saves"));
    EXPECT_EQ(outside.read("precious/file.txt"), "keep");
    EXPECT_EQ(outside.read("single.txt"), "keep too");
}

} // namespace
