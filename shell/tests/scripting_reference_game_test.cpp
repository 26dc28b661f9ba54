// The scripting reference (docs/scripting.md) against what a game registers:
// every class table in "__classes" once the sample has run past its save,
// reload and follow camera, with its own methods, and every global singleton
// with its class. The game prints what it has; the test reads
// the document's "### `Class`" headings, their "Methods:" lines and their
// "Global:" lines, and names what either side lacks.
#include "executable_fixture.h"
#include "game_console.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;

// Keys every class table carries (listed once in the document) and the
// metamethods of value types are left out of each class's list. The game's
// Lua has no pcall: a coroutine keeps an odd global's error to itself.
const char* const reference_dump = R"lua(
local common = {tostring = true, alive = true, extension = true, set_extension = true}
-- A printed line is cut at 1,024 bytes: one method a line.
local function print_methods(name, class)
    print("[reference] class " .. name)
    for key, value in pairs(class) do
        if type(key) == "string" and type(value) == "function" and not key:match("^__") and not common[key] then
            print("[reference] method " .. name .. " " .. key)
        end
    end
end
local function dump()
    local classes = {}
    for name in pairs(__classes) do classes[#classes + 1] = name end
    table.sort(classes)
    for _, name in ipairs(classes) do print_methods(name, __classes[name]) end
    for name, value in pairs(_G) do
        local ok, class = coroutine.resume(coroutine.create(function() return type(value) == "userdata" and value.type_name end))
        if ok and type(class) == "string" then print("[reference] global " .. name .. " " .. class) end
    end
    print("[reference] done")
    Application:quit()
end
-- The sample's own program runs first: its world, units, bodies, walker,
-- cameras, gui and sounds register their classes as a game's would.
require("sample_main")
local sample_update, frames = update, 0
function update(time, delta)
    sample_update(time, delta)
    frames = frames + 1
    if frames == 330 then dump() end
end
)lua";

using Methods = std::map<std::string, std::set<std::string>>;

struct Reference {
    Methods classes;
    std::map<std::string, std::string> globals; // global name -> class
};

Reference registered(const std::vector<shell_test::ConsoleLine>& lines) {
    Reference got;
    for (const auto& line : lines) {
        const std::string& t = line.text;
        if (t.rfind("[reference] class ", 0) == 0) {
            got.classes[t.substr(18)];
        } else if (t.rfind("[reference] method ", 0) == 0) {
            std::istringstream in(t.substr(19));
            std::string name, method;
            in >> name >> method;
            got.classes[name].insert(method);
        } else if (t.rfind("[reference] global ", 0) == 0) {
            std::istringstream in(t.substr(19));
            std::string name, type;
            in >> name >> type;
            got.globals[name] = type;
        }
    }
    return got;
}

// "### `Name`" opens a class; "Methods: `a`, `b`" lines list its methods (each
// written with or without its arguments); "Global: `Name`" names a singleton.
Reference documented(const std::string& text) {
    Reference doc;
    const std::regex heading(R"(^### `([A-Za-z_][A-Za-z0-9_]*)`)");
    const std::regex quoted("`([A-Za-z_][A-Za-z0-9_]*)[^`]*`");
    std::istringstream in(text);
    std::string current;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, heading)) {
            current = m[1];
            doc.classes[current];
        } else if (line.rfind("#", 0) == 0) {
            current.clear();
        } else if (!current.empty() && line.rfind("Methods:", 0) == 0) {
            for (std::sregex_iterator it(line.begin(), line.end(), quoted), end; it != end; ++it)
                doc.classes[current].insert((*it)[1]);
        } else if (!current.empty() && line.rfind("Global:", 0) == 0) {
            for (std::sregex_iterator it(line.begin(), line.end(), quoted), end; it != end; ++it)
                doc.globals[(*it)[1]] = current;
        }
    }
    return doc;
}

// The differences of the two sides, one line each, in a stable order.
std::string differences(const Reference& game, const Reference& doc) {
    std::ostringstream out;
    for (const auto& [name, methods] : game.classes) {
        auto it = doc.classes.find(name);
        if (it == doc.classes.end()) {
            out << "class " << name << " is registered but not documented\n";
            continue;
        }
        for (const auto& m : methods)
            if (!it->second.count(m)) out << name << ":" << m << " is registered but not documented\n";
        for (const auto& m : it->second)
            if (!methods.count(m)) out << name << ":" << m << " is documented but not registered\n";
    }
    for (const auto& [name, methods] : doc.classes)
        if (!game.classes.count(name)) out << "class " << name << " is documented but not registered\n";
    for (const auto& [name, type] : game.globals) {
        auto it = doc.globals.find(name);
        if (it == doc.globals.end())
            out << "global " << name << " (" << type << ") is not documented\n";
        else if (it->second != type)
            out << "global " << name << " is a " << type << ", documented under " << it->second << "\n";
    }
    for (const auto& [name, type] : doc.globals)
        if (!game.globals.count(name)) out << "global " << name << " is documented but not set\n";
    return out.str();
}

class ScriptingReferenceGame : public Executable {};

TEST_F(ScriptingReferenceGame, TheDocumentListsEveryRegisteredClassMethodAndGlobal) {
    write_game_file("data/lib/sample_main.lua", read_file(game / "data" / "lib" / "main.lua"));
    write_main(reference_dump);
    auto run = start(game_arguments(), "reference");
    GameConsole console;
    connect(console);
    ASSERT_TRUE(console.wait_for("INF", "[reference] done")) << output(run) << errors(run);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run);

    const Reference game = registered(console.lines());
    ASSERT_GT(game.classes.size(), 20u);
    ASSERT_TRUE(game.classes.count("World"));
    const std::string document = read_file(std::filesystem::path(KVL_SAMPLE_DIR) / ".." / "docs" / "scripting.md");
    ASSERT_FALSE(document.empty());
    EXPECT_EQ(differences(game, documented(document)), "");
}

// The comparison itself: a renamed method shows on both sides.
TEST(ScriptingReferenceDiff, ARenamedMethodIsNamedOnBothSides) {
    Reference game;
    game.classes["Unit"] = {"position", "warp_to"};
    game.globals["World"] = "World";
    game.classes["World"] = {};
    const Reference doc = documented("### `Unit`\nMethods: `position()`, `warp(position)`\n"
                                     "### `World`\nGlobal: `World`\n");
    EXPECT_EQ(differences(game, doc), "Unit:warp_to is registered but not documented\n"
                                      "Unit:warp is documented but not registered\n");
}

} // namespace
