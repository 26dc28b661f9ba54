#include "shell/command_line_options.h"
#include "shell/usage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

TEST(Usage, IsTwentySixLinesOfSeventyCharacters) {
    std::istringstream text(shell::usage_text());
    std::string line;
    int lines = 0;
    while (std::getline(text, line)) {
        EXPECT_EQ(line.size(), 70u) << line;
        ++lines;
    }
    EXPECT_EQ(lines, 26);
    EXPECT_EQ(shell::usage_text().rfind("Usage: default [OPTIONS]", 0), 0u);
}

TEST(Usage, AppendsTheGamesScriptParameters) {
    const auto folder = std::filesystem::path(::testing::TempDir()) / "usage_params";
    std::filesystem::create_directories(folder);
    EXPECT_EQ(shell::usage_with_script_params(folder.string()), shell::usage_text());
    std::ofstream(folder / "script_params.txt") << "-level <name>\n";
    EXPECT_EQ(shell::usage_with_script_params(folder.string()), shell::usage_text() + "-level <name>\n");
    std::filesystem::remove_all(folder);
}

struct OptionsCase {
    std::vector<std::string> arguments;
    shell::OptionsOutcome outcome;
    std::string message;
};

TEST(Options, OutcomesOfTheArgumentList) {
    using shell::OptionsOutcome;
    const OptionsCase cases[] = {
        {{"korvelx"}, OptionsOutcome::start, ""},
        {{"korvelx", "-s", "--help", "-o"}, OptionsOutcome::usage_shown, ""},
        {{"korvelx", "/?"}, OptionsOutcome::usage_shown, ""},
        {{"korvelx", "-s", "-o"}, OptionsOutcome::missing_value, "No context xml supplied."},
        {{"korvelx", "-d"}, OptionsOutcome::missing_value, "No working directory supplied."},
        {{"korvelx", "-wait"}, OptionsOutcome::start, ""},
        {{"korvelx", "level_3", "-u", "-S"}, OptionsOutcome::start, ""},
    };
    for (const OptionsCase& c : cases) {
        const shell::ParsedOptions parsed = shell::parse_options(c.arguments);
        EXPECT_EQ(parsed.outcome, c.outcome) << c.arguments.back();
        EXPECT_EQ(parsed.message, c.message);
    }
}

TEST(Options, ValuesReachTheirSettings) {
    const auto parsed = shell::parse_options({"korvelx", "-q", "-s", "-qa", "-exitdetect", "-fl_level", "-d", "game",
                                              "-o", "other.xml", "-netcfg", "net.xml", "-wait", "0.5", "-mce"});
    const shell::ShellOptions& o = parsed.options;
    EXPECT_FALSE(o.relaunch_on_crash);
    EXPECT_FALSE(o.show_splash);
    EXPECT_TRUE(o.debug_overlay);
    EXPECT_TRUE(o.exit_detect);
    EXPECT_EQ(o.file_access_log_mode, 2);
    EXPECT_EQ(o.working_directory, "game/");
    EXPECT_EQ(o.context_path, "other.xml");
    EXPECT_EQ(o.network_config_override, "net.xml");
    EXPECT_FLOAT_EQ(o.console_wait_seconds, 0.5f);
    EXPECT_TRUE(o.media_center_launch);
}

TEST(Options, WaitAsTheLastArgumentStopsParsingAndKeepsEarlierOptions) {
    const auto parsed = shell::parse_options({"korvelx", "-fl_boot", "-wait"});
    EXPECT_EQ(parsed.options.file_access_log_mode, 1);
    EXPECT_FLOAT_EQ(parsed.options.console_wait_seconds, 5.0f);
}

TEST(Options, CrashModeTakesAnOptionalFile) {
    EXPECT_TRUE(shell::parse_options({"korvelx", "-crash"}).options.crash_mode);
    const auto parsed = shell::parse_options({"korvelx", "-crash", "c.txt", "-s"});
    EXPECT_EQ(parsed.options.crash_file, "c.txt");
    EXPECT_TRUE(parsed.options.show_splash);
}

} // namespace
