// The Subversion client run as a child process: command texts on "INF",
// failures, and the operations against a real repository.
#include "svn_workspace.h"

#include "../error_of.h"

#include "korvelx/utility/log.h"

#include <gmock/gmock.h>

namespace {

using kvl::LogCapture;
using kvl::Subversion;
using kvl_test::SvnWorkspace;
using testing::HasSubstr;

std::vector<std::string> inf_first_lines(const LogCapture& capture) {
    std::vector<std::string> out;
    for (const LogCapture::Line& line : capture.lines())
        if (line.channel == "INF")
            out.push_back(line.text.substr(0, line.text.find('\n')));
    return out;
}

using kvl_test::error_of;

TEST(SubversionClient, EmptyPathListsAnswerWithoutTheClient) {
    Subversion client("/no/such/svn");
    LogCapture capture;
    EXPECT_TRUE(client.is_locked({}));
    EXPECT_TRUE(client.is_conflicted({}));
    EXPECT_TRUE(inf_first_lines(capture).empty());

    EXPECT_EQ(error_of([&] { client.is_locked({"/wc/a.xml"}); }), R"(Failure executing /no/such/svn status -u "/wc/a.xml")");
    EXPECT_EQ(error_of([&] { client.unlock({}); }), "Failure executing /no/such/svn unlock --non-interactive ");
    // The readers that answer "nothing" for a failed run never throw.
    EXPECT_EQ(client.revision("/wc"), "");
    EXPECT_EQ(client.log("/wc", "1", "HEAD"), "");
    EXPECT_FALSE(client.is_versioned("/wc"));
}

TEST(SubversionClient, UpdateRunsTheSameCommandWhateverItsFlag) {
    Subversion client("true");
    LogCapture capture;
    client.update({"/wc/a b.xml", "/wc/c.xml"}, true);
    client.update({"/wc/a b.xml", "/wc/c.xml"}, false);
    const std::string expected = R"(true update --non-interactive "/wc/a b.xml" "/wc/c.xml" )";
    EXPECT_EQ(inf_first_lines(capture), (std::vector<std::string>{expected, expected}));
}

TEST(SubversionClient, UrlWithoutUrlLineFails) {
    // echo answers every command with exit code 0 and no "URL: " line.
    Subversion client("echo");
    EXPECT_EQ(error_of([&] { client.url("/wc"); }), "Failure retrieving url for /wc");
}

TEST(SubversionClient, InfoAndLogOfARealRepository) {
    SvnWorkspace ws;
    Subversion client(ws.command);
    // The root was not updated after the fixture's commit: it is still at 0.
    EXPECT_EQ(client.revision(ws.wc), "0");
    EXPECT_EQ(client.revision(ws.wc + "/unit/t/tank.xml"), "1");
    EXPECT_EQ(client.url(ws.wc), ws.repository_url);
    EXPECT_THAT(error_of([&] { client.url(ws.wc + "/none.xml"); }), HasSubstr("Failure executing svn --config-dir"));
    EXPECT_TRUE(client.is_versioned(ws.wc + "/unit/t/tank.xml"));
    EXPECT_TRUE(client.is_versioned(ws.repository_url + "/unit/s"));
    EXPECT_FALSE(client.is_versioned(ws.repository_url + "/unit/x"));
    ws.write("loose.xml", "<loose/>");
    EXPECT_FALSE(client.is_versioned(ws.wc + "/loose.xml"));
    EXPECT_THAT(client.log(ws.wc + "/unit/t/tank.xml", "1", "HEAD"), HasSubstr("fixture"));
}

TEST(SubversionClient, PathsReachTheClientUninterpreted) {
    SvnWorkspace ws;
    Subversion client(ws.command);
    const std::string name = "a \"b\" $(touch pwned) `touch pwned`;touch pwned.xml";
    ws.write(name, "<a/>");
    client.add({ws.wc + "/" + name});
    EXPECT_EQ(ws.targets(), std::vector<std::string>{ws.wc + "/" + name});
    EXPECT_TRUE(client.is_versioned(ws.wc + "/" + name));
    client.revert({ws.wc + "/" + name});
    EXPECT_FALSE(client.is_versioned(ws.wc + "/" + name));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_FALSE(ws.exists("pwned"));
}

TEST(SubversionClient, LockAgainstASecondWorkingCopy) {
    SvnWorkspace ws;
    Subversion client(ws.command);
    const std::string index = ws.wc + "/index.xml";
    const std::string other = ws.checkout_other() + "/index.xml";
    EXPECT_FALSE(client.is_locked({index}));
    client.lock({index});
    EXPECT_TRUE(client.is_locked({index}));
    EXPECT_FALSE(client.is_locked({index, other}));
    // Held by the first: the second's attempt is refused without a failure.
    client.lock({other});
    EXPECT_FALSE(client.is_locked({other}));
    client.unlock({index});
    EXPECT_FALSE(client.is_locked({index}));
    EXPECT_EQ(ws.repository_lock("index.xml"), "");
    EXPECT_THAT(error_of([&] { client.lock({ws.wc + "/none.xml"}); }), HasSubstr("Failure executing"));
}

} // namespace
