#include "platform/process/process.h"

#include <gtest/gtest.h>

namespace {

TEST(SplitCommandLine, QuotesAndEscapes) {
    using Args = std::vector<std::string>;
    const struct {
        const char* line;
        Args arguments;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"prog", {"prog"}},
        {"  prog\t a  b ", {"prog", "a", "b"}},
        {"/bin/sh -c 'echo out; exit 3'", {"/bin/sh", "-c", "echo out; exit 3"}},
        {"a \"b c\" d", {"a", "b c", "d"}},
        {"a \"say \\\"hi\\\" \\\\ \\n\"", {"a", "say \"hi\" \\ \\n"}},
        {"'it''s' x'y z'\"w\"", {"its", "xy zw"}},
        {"'' \"\"", {"", ""}},
        {"'a \"b\" c'", {"a \"b\" c"}},
        {"a\\ b \\\"q\\' c:\\dir\\file", {"a\\", "b", "\"q'", "c:\\dir\\file"}},
        {"'unclosed text", {"unclosed text"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::split_command_line(c.line), c.arguments) << c.line;
}

TEST(RunProcess, ArgumentVectorArrivesWholeWithoutAShell) {
    // The child's status says whether each argument arrived exactly as given.
    const std::vector<std::string> arguments{
        "/bin/sh", "-c", "[ \"$1\" = 'a b' ] && [ -z \"$2\" ] && [ \"$3\" = \"it's \\\"x\\\"\" ] && [ \"$4\" = '$HOME;*' ]",
        "sh", "a b", "", "it's \"x\"", "$HOME;*"};
    EXPECT_EQ(platform::run_process(arguments, nullptr, true), 0);
    EXPECT_EQ(platform::run_process(std::vector<std::string>{"/bin/sh", "-c", "exit 4"}, nullptr, true), 4);
    EXPECT_EQ(platform::run_process(std::vector<std::string>{}, nullptr, true), -1);
}

} // namespace
