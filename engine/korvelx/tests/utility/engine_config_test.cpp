#include "korvelx/utility/engine_config.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <thread>
#include <vector>

namespace {

using Values = kvl::EngineConfig::Values;

std::string config_file(const std::string& name) { return std::string(KVL_TEST_DATA_DIR) + "/config/" + name; }

struct FileCase {
    const char* file;
    const char* command_line;
    Values expected;
};

class EngineConfigFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(EngineConfigFile, ReadsExpectedPairs) {
    const FileCase& c = GetParam();
    const kvl::EngineConfig config(config_file(c.file), c.command_line);
    EXPECT_EQ(config.values(), c.expected) << c.file << " with \"" << c.command_line << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineConfigFile,
    ::testing::Values(
        FileCase{"two_word_value.cfg", "game", {{"mixed_key", "two"}}},
        FileCase{"last_byte_digit.cfg", "game", {{"first", "12"}, {"last", "7"}}},
        FileCase{"all_then_win32.cfg", "game", {{"key", "from_win32"}}},
        FileCase{"win32_then_all.cfg", "game", {{"key", "from_all"}}},
        FileCase{"win32_capitals.cfg", "game", {{"key", "value"}}},
        FileCase{"sections.cfg", "game -data x", {{"a", "1"}, {"d", "4"}}},
        FileCase{"sections.cfg", "game -ews", {{"a", "1"}, {"b", "2"}}},
        FileCase{"sections.cfg", "game -ewsext", {{"a", "1"}, {"c", "3"}}},
        // Any occurrence counts, also inside another argument.
        FileCase{"sections.cfg", "game -data tools-ews-data", {{"a", "1"}, {"b", "2"}}},
        FileCase{"empty_value.cfg", "game", {{"next", "5"}}},
        FileCase{"comments.cfg", "game", {{"key", "value"}, {"hash", "#value"}, {"a#b", "3"}}},
        // The key runs across the section header to the next "=" and stays in "all".
        FileCase{"key_without_equals.cfg", "game", {{"swallow", "3"}}},
        FileCase{"zero_byte.cfg", "game", {{"kept", "1"}, {"cut", "ab"}}},
        FileCase{"crlf.cfg", "game", {{"key", "value"}, {"other", "x"}}},
        FileCase{"empty.cfg", "game", {}},
        FileCase{"missing.cfg", "game", {}},
        // A folder cannot be read as a file.
        FileCase{"", "game", {}}));

TEST(EngineConfig, PlatformSectionFollowsCommandLine) {
    EXPECT_EQ(kvl::EngineConfig::platform_section_for("game.exe"), "win32");
    EXPECT_EQ(kvl::EngineConfig::platform_section_for("game.exe -ews"), "editor");
    EXPECT_EQ(kvl::EngineConfig::platform_section_for("game.exe -ews -ewsext"), "ewsext");
    EXPECT_EQ(kvl::EngineConfig::platform_section_for("game.exe -EWS"), "win32");
}

class EngineConfigGetters : public ::testing::Test {
protected:
    void SetUp() override { kvl::EngineConfig::set_file_path(config_file("getters.cfg")); }
};

TEST_F(EngineConfigGetters, StringLookupIgnoresKeyCase) {
    EXPECT_EQ(kvl::EngineConfig::get_string("NUMBER"), "42");
    EXPECT_EQ(kvl::EngineConfig::get_string("absent"), "");

    std::string value = "stale";
    EXPECT_TRUE(kvl::EngineConfig::find_string("Yes", value));
    EXPECT_EQ(value, "true");
    EXPECT_FALSE(kvl::EngineConfig::find_string("absent", value));
    EXPECT_EQ(value, "");
}

TEST_F(EngineConfigGetters, BoolTakesTrueOrFalseElseDefault) {
    struct Case {
        const char* key;
        bool default_value;
        bool expected;
    };
    for (const Case& c : {Case{"yes", false, true}, Case{"no", true, false}, Case{"maybe", true, true},
                          Case{"maybe", false, false}, Case{"absent", true, true}, Case{"number", false, false}}) {
        EXPECT_EQ(kvl::EngineConfig::get_bool(c.key, c.default_value), c.expected) << c.key;
    }
}

TEST_F(EngineConfigGetters, IntReadsLeadingDigitsLikeAtoi) {
    struct Case {
        const char* key;
        int expected;
    };
    for (const Case& c : {Case{"number", 42}, Case{"negative", -17}, Case{"leading", 12}, Case{"text", 0},
                          Case{"huge", INT_MAX}, Case{"empty", 99}, Case{"absent", 99}}) {
        EXPECT_EQ(kvl::EngineConfig::get_int(c.key, 99), c.expected) << c.key;
    }
}

TEST(EngineConfigFilePath, ReplacesMapAlreadyRead) {
    kvl::EngineConfig::set_file_path(config_file("first.cfg"));
    EXPECT_EQ(kvl::EngineConfig::get_string("source"), "first");
    kvl::EngineConfig::set_file_path(config_file("second.cfg"));
    EXPECT_EQ(kvl::EngineConfig::get_string("source"), "second");
}

TEST(EngineConfigFilePath, FirstUseFromManyThreadsSeesOneMap) {
    kvl::EngineConfig::set_file_path(config_file("getters.cfg"));
    std::vector<int> results(8, 0);
    std::vector<std::thread> threads;
    for (int& result : results) {
        threads.emplace_back([&result] { result = kvl::EngineConfig::get_int("number", 0); });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(results, std::vector<int>(8, 42));
}

} // namespace
