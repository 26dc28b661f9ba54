// Scripts name files inside the game's tree; a symbolic link anywhere on a
// path (its first, a middle or its last part) that leads out of the tree must
// not let a script read, change or delete what lies outside. The stack is the
// one the running game builds: the game root and its saves.
#include "context_fixture.h"

#include "../../../korvelx/tests/script/script_test_support.h"

#include "korvelx/script/classes/script_filesystem.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/utility/log.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kvl::script_test::eval;

// A script call's answer, or "error" when it raised a script error.
std::string script_answer(lua_State* L, const std::string& code) {
    try {
        return eval(L, code);
    } catch (const std::exception&) {
        lua_settop(L, 0);
        return "error";
    }
}

class ScriptFileLinks : public kvl_test::ContextTest {
protected:
    static constexpr const char* outside_text = "outside, not the game's";

    // The outside folder of one case: b/f.txt and b/d/e.txt.
    std::string outside(int row) const { return folder / ("outside/o" + std::to_string(row)); }

    // Each case gets its own links and its own outside folder:
    //   first:  c<row>f       -> outside   path c<row>f/b/f.txt  (folder: c<row>f/b)
    //   middle: c<row>m/lnk   -> outside/b path c<row>m/lnk/f.txt (folder: c<row>m/lnk/d)
    //   last:   c<row>l/b/lnk -> outside/b/f.txt (folder: outside/b)
    void lay_out(int row, bool folder_case) {
        const std::string o = outside(row);
        folder.write("outside/o" + std::to_string(row) + "/b/f.txt", outside_text);
        folder.write("outside/o" + std::to_string(row) + "/b/d/e.txt", outside_text);
        const std::string c = start() + "c" + std::to_string(row);
        fs::create_directory_symlink(o, c + "f");
        fs::create_directories(c + "m");
        fs::create_directory_symlink(o + "/b", c + "m/lnk");
        fs::create_directories(c + "l/b");
        if (folder_case)
            fs::create_directory_symlink(o + "/b", c + "l/b/lnk");
        else
            fs::create_symlink(o + "/b/f.txt", c + "l/b/lnk");
        // A save that is a link to the outside file.
        if (row == 0)
            fs::create_symlink(o + "/b/f.txt", start() + "saves/save0.sav");
    }
    static std::string path_at(int row, int position, bool folder_case) {
        const std::string c = "c" + std::to_string(row);
        switch (position) {
        case 0: return c + "f/b" + (folder_case ? "" : "/f.txt");
        case 1: return c + "m/lnk" + (folder_case ? "/d" : "/f.txt");
        default: return c + "l/b/lnk";
        }
    }
    // Whatever happened, the outside folder holds what it held.
    void expect_outside_untouched(int row) const {
        EXPECT_EQ(folder.read("outside/o" + std::to_string(row) + "/b/f.txt"), outside_text);
        EXPECT_EQ(folder.read("outside/o" + std::to_string(row) + "/b/d/e.txt"), outside_text);
        size_t entries = 0;
        for (const auto& entry : fs::recursive_directory_iterator(outside(row))) {
            (void)entry;
            ++entries;
        }
        EXPECT_EQ(entries, 4u) << "something appeared outside or went";
    }
};

struct LinkCase {
    const char* operation;
    bool folder_case; // the path names a folder
    // Lua code with P for the quoted path.
    const char* code;
    // Whether the last position is a case (making a new name beside a link
    // at the end makes a file of the game's own).
    bool last_too;
    // With the link at the end: the answer when the operation replaces or
    // removes the link itself (never what it leads to); null: refused.
    const char* at_last;
    // Answers that refuse; anything else counts as the operation done.
    std::vector<std::string> refusals;
};

std::string with_path(std::string code, const std::string& path) {
    const std::string quoted = "\"" + path + "\"";
    for (size_t at = code.find('P'); at != std::string::npos; at = code.find('P', at + quoted.size()))
        code.replace(at, 1, quoted);
    return code;
}

TEST_F(ScriptFileLinks, NothingOutsideTheTreeIsReadChangedOrDeleted) {
    const LinkCase cases[] = {
        {"read", false, "fs:open(P, 'r'):read()", true, nullptr, {""}},
        {"write", false, "(function() local f = fs:open(P, 'w') f:write('changed') f:close() return f.type_name end)()",
         true, "ScriptFile", {"NullScriptFile", "error"}},
        {"append", false, "(function() local f = fs:open(P, 'a') f:write('more') f:close() return f.type_name end)()",
         true, nullptr, {"NullScriptFile", "error"}},
        {"create", false,
         "(function() local f = fs:open(P .. '.new', 'w') f:write('x') f:close() return f.type_name end)()", false,
         nullptr, {"NullScriptFile", "error"}},
        {"exists", false, "fs:exists(P)", true, nullptr, {"false"}},
        {"checksum", false, "fs:checksum(P)", true, nullptr, {"does not exist", "error"}},
        {"copy from", false, "fs:copy_file(P, 'copied.txt')", true, nullptr, {"false", "error"}},
        {"copy onto", false, "fs:copy_file('own.txt', P)", true, "true", {"false", "error"}},
        {"list files", true, "table.concat(fs:list(P), ',')", true, nullptr, {"", "error"}},
        {"list folders", true, "table.concat(fs:list(P, true), ',')", true, nullptr, {"", "error"}},
        {"is_dir", true, "fs:is_dir(P)", true, nullptr, {"false"}},
        {"make_dir below", true, "fs:make_dir(P .. '/new')", true, nullptr, {"false"}},
        {"delete file", false, "fs:delete_file(P)", true, "true", {"false", "error"}},
        {"delete folder", true, "fs:delete_file(P)", true, "true", {"false", "error"}},
    };
    const size_t count = std::size(cases);
    write_config("[all]\ndisable_userfolder=true\n");
    write_context(R"(<game_name short_name="Tanks"/><script base="data"/>)");
    write_start("own.txt", "the game's own");
    folder.make_dir("start/saves");
    for (size_t row = 0; row < count; ++row)
        lay_out(static_cast<int>(row), cases[row].folder_case);
    make_context();

    kvl::LuaInterpreter interpreter{0, true, true, true, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    kvl::ScriptFileSystem files;
    files.push(L);
    lua_setfield(L, LUA_GLOBALSINDEX, "fs");

    for (size_t row = 0; row < count; ++row) {
        const LinkCase& c = cases[row];
        for (int position = 0; position < (c.last_too ? 3 : 2); ++position) {
            const std::string path = path_at(static_cast<int>(row), position, c.folder_case);
            SCOPED_TRACE(std::string(c.operation) + " " + path);
            const std::string answer = script_answer(L, with_path(c.code, path));
            if (position == 2 && c.at_last) {
                EXPECT_EQ(answer, c.at_last);
                EXPECT_FALSE(fs::is_symlink(fs::symlink_status(start() + path))) << "the link is still there";
            } else {
                EXPECT_NE(std::find(c.refusals.begin(), c.refusals.end(), answer), c.refusals.end())
                    << "answered " << answer;
            }
            expect_outside_untouched(static_cast<int>(row));
            EXPECT_FALSE(fs::exists(start() + "copied.txt"));
        }
    }

    // The saves: a save that is a link leading out of the tree.
    const LinkCase saves[] = {
        {"read", false, "fs:open(P, 'r'):read()", true, nullptr, {"", "error"}},
        {"exists", false, "fs:exists(P)", true, nullptr, {"false"}},
        {"checksum", false, "fs:checksum(P)", true, nullptr, {"does not exist", "error"}},
        {"copy from", false, "fs:copy_file(P, 'copied.txt')", true, nullptr, {"false", "error"}},
        {"copy onto", false, "fs:copy_file('own.txt', P)", true, nullptr, {"false", "error"}},
    };
    for (const LinkCase& c : saves) {
        const std::string path = "saves/save0.sav";
        SCOPED_TRACE(std::string("saves ") + c.operation);
        const std::string answer = script_answer(L, with_path(c.code, path));
        EXPECT_NE(std::find(c.refusals.begin(), c.refusals.end(), answer), c.refusals.end()) << "answered " << answer;
        expect_outside_untouched(0);
        EXPECT_FALSE(fs::exists(start() + "copied.txt"));
    }
    // Deleting the save removes the link, not what it leads to.
    EXPECT_EQ(script_answer(L, R"(fs:delete_file("saves/save0.sav"))"), "true");
    EXPECT_FALSE(fs::exists(fs::symlink_status(start() + "saves/save0.sav")));
    expect_outside_untouched(0);
}

// Links that stay inside the tree are followed as before.
TEST_F(ScriptFileLinks, LinksInsideTheTreeStillWork) {
    write_config("[all]\ndisable_userfolder=true\n");
    write_context(R"(<game_name short_name="Tanks"/><script base="data"/>)");
    write_start("real/notes.txt", "inside");
    write_start("more/extra.txt", "more inside");
    fs::create_symlink(start() + "real/notes.txt", start() + "alias.txt");
    fs::create_directories(start() + "deep");
    fs::create_symlink("../more/extra.txt", start() + "deep/up.txt");
    make_context();

    kvl::LuaInterpreter interpreter{0, true, true, true, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    kvl::ScriptFileSystem files;
    files.push(L);
    lua_setfield(L, LUA_GLOBALSINDEX, "fs");
    EXPECT_EQ(eval(L, "fs:open('alias.txt', 'r'):read()"), "inside");
    EXPECT_EQ(eval(L, "fs:open('deep/up.txt', 'r'):read()"), "more inside");
    EXPECT_EQ(eval(L, "fs:exists('deep/up.txt')"), "true");
    EXPECT_EQ(eval(L, "fs:copy_file('deep/up.txt', 'real/copy.txt')"), "true");
    EXPECT_EQ(folder.read("start/real/copy.txt"), "more inside");
}

} // namespace
