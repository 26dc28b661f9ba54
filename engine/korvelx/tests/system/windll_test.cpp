#include "korvelx/utility/log.h"
#include "korvelx/utility/system/windll.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

int count_lines(const kvl::LogCapture& capture, const std::string& text) {
    int n = 0;
    for (const auto& line : capture.lines())
        n += line.channel == "INF" && line.text == text;
    return n;
}

TEST(WinDLL, LoadsZlibAndFindsItsVersion) {
    kvl::LogCapture capture;
    kvl::WinDLL zlib("libz.so.1", true);
    EXPECT_TRUE(zlib.search_directories().empty());
    ASSERT_TRUE(zlib.load());
    EXPECT_EQ(count_lines(capture, "[WinDLL] libz.so.1 has been loaded\n"), 1);
    auto version = reinterpret_cast<const char* (*)()>(zlib.get_proc("zlibVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version()[0], '1');
    EXPECT_EQ(zlib.get_proc("no_such_function_in_zlib"), nullptr);
    EXPECT_EQ(zlib.get_proc(""), nullptr);
    EXPECT_EQ(zlib.get_proc(nullptr), nullptr);
}

TEST(WinDLL, MissingLibraryLogsThatItCannotBeLoaded) {
    kvl::LogCapture capture;
    kvl::WinDLL missing("kvl_no_such_library.so", true);
    EXPECT_FALSE(missing.load());
    EXPECT_EQ(missing.module(), nullptr);
    EXPECT_EQ(missing.get_proc("anything"), nullptr);
    EXPECT_EQ(count_lines(capture, "[WinDLL] kvl_no_such_library.so cannot be loaded\n"), 1);
    EXPECT_EQ(capture.lines().size(), 1u);
}

TEST(WinDLL, MissingFolderFallsBackToTheSystemSearch) {
    kvl::WinDLL zlib("/kvl/no/such/folder\\libz.so.1", true);
    ASSERT_EQ(zlib.search_directories().size(), 1u);
    EXPECT_EQ(zlib.search_directories()[0], u"/kvl/no/such/folder\\");
    EXPECT_EQ(zlib.file_name(), "libz.so.1");
    EXPECT_TRUE(zlib.load());
}

TEST(WinDLL, SearchFoldersAreTriedBeforeTheSystem) {
    fs::path source;
    for (const char* candidate : {"/lib/x86_64-linux-gnu/libz.so.1", "/usr/lib/x86_64-linux-gnu/libz.so.1"})
        if (fs::exists(candidate))
            source = candidate;
    if (source.empty())
        GTEST_SKIP() << "no libz.so.1 file found";
    const fs::path folder = fs::path(::testing::TempDir()) / ("windll_" + std::to_string(getpid()));
    fs::create_directories(folder / "empty");
    fs::copy_file(source, folder / "libkvl_copy.so", fs::copy_options::overwrite_existing);

    kvl::WinDLL bare("libkvl_copy.so", true);
    EXPECT_FALSE(bare.load());

    kvl::WinDLL found("libkvl_copy.so", true);
    found.add_search_directory((folder / "empty" / "ignored.txt").string());
    found.add_search_directory(u"no_separator");
    found.add_search_directory(folder.string() + "/");
    EXPECT_EQ(found.search_directories().size(), 2u);
    ASSERT_TRUE(found.load());
    EXPECT_NE(found.get_proc("zlibVersion"), nullptr);
    found.unload();
    fs::remove_all(folder);
}

TEST(WinDLL, AskingWithoutLoadingUsesTheProcessCopy) {
    kvl::WinDLL libc("libc.so.6", false);
    EXPECT_NE(libc.module(), nullptr);
    EXPECT_NE(libc.get_proc("strlen"), nullptr);
}

TEST(WinDLL, LoadingTwiceUnloadsFirst) {
    kvl::LogCapture capture;
    {
        kvl::WinDLL zlib("libz.so.1", true);
        ASSERT_TRUE(zlib.load());
        ASSERT_TRUE(zlib.load());
    }
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "[WinDLL] libz.so.1 has been loaded\n");
    EXPECT_EQ(lines[1].text, "[WinDLL] libz.so.1 has been unloaded\n");
    EXPECT_EQ(lines[2].text, "[WinDLL] libz.so.1 has been loaded\n");
    EXPECT_EQ(lines[3].text, "[WinDLL] libz.so.1 has been unloaded\n");
}

TEST(WinDLL, KeepsTheLibraryWhenNotAskedToUnload) {
    kvl::LogCapture capture;
    {
        kvl::WinDLL zlib("libz.so.1", false);
        ASSERT_TRUE(zlib.load());
    }
    EXPECT_EQ(count_lines(capture, "[WinDLL] libz.so.1 has been unloaded\n"), 0);
}

} // namespace
