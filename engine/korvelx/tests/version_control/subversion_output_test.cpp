// What the Subversion client is told and what is read from its answers.
#include "korvelx/version_control/subversion_command.h"
#include "korvelx/version_control/subversion_output.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using kvl::SubversionCommand;

TEST(SubversionOutput, StatusColumns) {
    struct Case {
        const char* output;
        bool locked;
        bool conflicted;
    };
    const Case cases[] = {
        {"     K           1   index.xml\nStatus against revision:      1\n", true, false},
        {"     O           1   index.xml\n", false, false},
        {"M    K  index.xml\n", true, false},
        {"C       unit/t/tank.xml\n", false, true},
        {"C    K", true, true},
        {"     ", false, false},
        {"K", false, false},
        {"", false, false},
        {"Status against revision:      4\n", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kvl::status_shows_own_lock(c.output), c.locked) << '"' << c.output << '"';
        EXPECT_EQ(kvl::status_shows_conflict(c.output), c.conflicted) << '"' << c.output << '"';
    }
}

TEST(SubversionOutput, InfoRevision) {
    const std::pair<const char*, const char*> cases[] = {
        {"Path: x\nRevision: 42\nNode Kind: file\nLast Changed Rev: 40\n", "42"},
        {"Revision:\t 7 \r\nURL: file:///r\n", "7"},
        {"Last Changed Rev: 40\nRevision: 41\n", "41"},
        {"Path: x\nRevision: 42", ""},
        {"Path: x\n", ""},
        {"", ""},
    };
    for (const auto& [output, revision] : cases)
        EXPECT_EQ(kvl::info_revision(output), revision) << '"' << output << '"';
}

TEST(SubversionOutput, InfoUrl) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"Path: .\nURL: file:///repo/project\r\nRelative URL: ^/project\nURL: file:///other\n",
         "file:///repo/project"},
        {"Path: a URL: file:///not/this\n\n\nURL:   file:///repo \t\n", "file:///repo"},
        {"Relative URL: ^/project\nRepository Root: file:///repo\n", std::nullopt},
        {"URL:file:///no/blank\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [output, url] : cases)
        EXPECT_EQ(kvl::info_url(output), url) << '"' << output << '"';
}

TEST(SubversionOutput, LockHeldElsewhereOnlyForThatRefusal) {
    const std::pair<const char*, bool> cases[] = {
        {"svn: warning: W160035: Path '/index.xml' is already locked by user 'ann' in filesystem 'f'\n"
         "svn: E200009: One or more locks could not be obtained\n",
         true},
        {"svn: warning: W160035: Path '/index.xml' is already locked by user 'ann'\n", true},
        {"svn: warning: W155010: The node '/wc/index.xml' was not found.\n"
         "svn: E200009: One or more locks could not be obtained\n",
         false},
        {"svn: warning: W160035: Path '/a' is already locked\nsvn: E170000: URL doesn't exist\n", false},
        {"svn: E200009: One or more locks could not be obtained\n", false},
        {"", false},
    };
    for (const auto& [error, held] : cases)
        EXPECT_EQ(kvl::lock_held_elsewhere(error), held) << '"' << error << '"';
}

TEST(SubversionCommand, TextAndArgumentsInStep) {
    struct Case {
        SubversionCommand command;
        const char* text;
        std::vector<std::string> arguments;
    };
    const std::vector<std::string> paths = {"/wc/a b.xml", "/wc/$(touch x)"};
    const Case cases[] = {
        {SubversionCommand("svn").words(" lock --non-interactive ").list(paths),
         R"x(svn lock --non-interactive "/wc/a b.xml" "/wc/$(touch x)" )x",
         {"svn", "lock", "--non-interactive", "/wc/a b.xml", "/wc/$(touch x)"}},
        {SubversionCommand("svn").words(" unlock --non-interactive ").list({}),
         "svn unlock --non-interactive ",
         {"svn", "unlock", "--non-interactive"}},
        {SubversionCommand("svn --config-dir \"/tmp/c d\"")
             .words(" commit --no-unlock --non-interactive -N -m ")
             .quoted("it's \\ $(touch pwned)")
             .words(" ")
             .targets("/tmp/temporary_path_list.txt"),
         R"x(svn --config-dir "/tmp/c d" commit --no-unlock --non-interactive -N -m "it's \ $(touch pwned)" --targets "/tmp/temporary_path_list.txt" )x",
         {"svn", "--config-dir", "/tmp/c d", "commit", "--no-unlock", "--non-interactive", "-N", "-m",
          "it's \\ $(touch pwned)", "--targets", "/tmp/temporary_path_list.txt"}},
        {SubversionCommand("svn").words(" log ").quoted("/wc/x").words(" --revision ").plain("3:HEAD"),
         R"(svn log "/wc/x" --revision 3:HEAD)",
         {"svn", "log", "/wc/x", "--revision", "3:HEAD"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.command.text(), c.text);
        EXPECT_EQ(c.command.arguments(), c.arguments) << c.text;
    }
}

} // namespace
