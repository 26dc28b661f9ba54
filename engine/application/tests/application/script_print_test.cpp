// The program's "print" and "print_cmd": each argument through the global
// "tostring", tab between them, one line on INF (the capture keeps its end).
#include "application_fixture.h"

#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace script_print_test {

class ScriptPrintTest : public kvl_test::ApplicationFixture {
protected:
    // The INF lines a chunk writes.
    std::vector<std::string> printed(const std::string& lua) {
        kvl::LogCapture log;
        EXPECT_EQ(run(lua + " return true"), "true") << lua;
        std::vector<std::string> lines;
        for (const kvl::LogCapture::Line& line : log.lines())
            if (line.channel == "INF")
                lines.push_back(line.text);
        return lines;
    }
};

TEST_F(ScriptPrintTest, ArgumentsGoThroughTostringSeparatedByTabs) {
    start_idle_game();
    using Lines = std::vector<std::string>;
    const std::pair<const char*, Lines> cases[] = {
        {"print()", {"\n"}},
        {"print(1, nil, 'a')", {"1\tnil\ta\n"}},
        {"print(true, 2.5, '')", {"true\t2.5\t\n"}},
        {"print_cmd()", {"\n"}},
        {"print_cmd(1, nil, 'a')", {"1\tnil\ta\n"}},
        // The global "tostring" is looked up at each call.
        {"local t = tostring tostring = function(v) return '<' .. t(v) .. '>' end print(1, 'b') tostring = t",
         {"<1>\t<b>\n"}},
        // A result that is no text is written as its type's name.
        {"local t = tostring tostring = function() return {} end print(1, 2) tostring = t", {"table\ttable\n"}},
    };
    for (const auto& [lua, expected] : cases)
        EXPECT_EQ(printed(lua), expected) << lua;
    // A failing "tostring" is the caller's script error.
    EXPECT_EQ(run("saved = tostring tostring = function() error('no text', 0) end print(1)"), "error: no text");
    EXPECT_EQ(run("tostring = saved return tostring(1)"), "1");
}

} // namespace script_print_test
