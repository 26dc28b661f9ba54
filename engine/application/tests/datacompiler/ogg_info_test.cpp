// The Ogg information blob and its stamp: when it is rebuilt and what the
// stamp holds.
#include "compile_project.h"

#include <cstring>

namespace {

using kvl_test::CompileProject;
using Names = std::vector<std::string>;

const char* const blob = "compiled/win32/db/ogg_info.blb";
const char* const stamp_file = "compiled/win32/ogg_info_version.blb";

// Low 32 bits of a file time (100 ns units since 1601) of the fixture's
// time base plus seconds.
uint32_t low_ticks(int seconds) {
    const uint64_t since_1601 = 1'600'000'000ull + 11'644'473'600ull + static_cast<uint64_t>(seconds);
    return static_cast<uint32_t>(since_1601 * 10'000'000ull);
}

class OggInfo : public CompileProject {
protected:
    void SetUp() override {
        CompileProject::SetUp();
        settings.fonts = settings.luas = settings.xmls = settings.database = false;
    }
    uint32_t stamp() const {
        const std::string bytes = read(stamp_file);
        uint32_t value = 0;
        EXPECT_EQ(bytes.size(), sizeof value);
        std::memcpy(&value, bytes.data(), std::min(bytes.size(), sizeof value));
        return value;
    }
    bool rebuilds() { return compiled(compile_logged()) == Names{"compiled\\win32\\db\\ogg_info.blb"}; }
};

TEST_F(OggInfo, TheStampSumsTheTimesOfTheOggWavesOnly) {
    set_time("db/sounds/shot.ogg", 3);
    set_time("db/sounds/music.ogg", 5);
    set_time("db/sounds/click.wav", 7);
    EXPECT_TRUE(rebuilds());
    EXPECT_EQ(read(blob), "OGGN\nmusic\nshot\n");
    EXPECT_EQ(stamp(), static_cast<uint32_t>(low_ticks(3) + low_ticks(5)));
    EXPECT_NE(report().find("\t<target path=\"compiled\\win32\\db\\ogg_info.blb\"/>\r\n"), std::string::npos);
    // Nothing changed: the blob is current.
    EXPECT_FALSE(rebuilds());
}

TEST_F(OggInfo, ATouchedOrRemovedOggFileRebuildsTheBlob) {
    compile();
    set_time(blob, 10);
    set_time("db/sounds/shot.ogg", 20);
    EXPECT_TRUE(rebuilds());
    EXPECT_FALSE(rebuilds());
    // An older time changes the sum, though nothing is newer than the blob.
    set_time("db/sounds/music.ogg", 1);
    EXPECT_TRUE(rebuilds());
    std::filesystem::remove(folder / "db/sounds/music.ogg");
    EXPECT_TRUE(rebuilds());
    std::filesystem::remove(folder / stamp_file);
    EXPECT_TRUE(rebuilds());
}

TEST_F(OggInfo, AProjectWithoutOggWavesHasTheStampZero) {
    write("db/index.xml", "<database><entry type=\"wave\" name=\"click\" extension=\"wav\" path=\"sounds/click.wav\"/>"
                          "</database>",
          0);
    EXPECT_TRUE(rebuilds());
    EXPECT_EQ(read(blob), "OGGN\n");
    EXPECT_EQ(stamp(), 0u);
    EXPECT_FALSE(rebuilds());
}

TEST_F(OggInfo, APs3TargetWritesNothing) {
    settings.target_platform = 2;
    const std::vector<std::string> log = compile_logged();
    EXPECT_EQ(compiled(log), Names{});
    EXPECT_FALSE(exists("compiled/ps3/db/ogg_info.blb"));
    EXPECT_FALSE(exists("compiled/ps3/ogg_info_version.blb"));
    EXPECT_EQ(report(), "<report platform=\"ps3\">\r\n"
                        "\t<target path=\"compiled\\ps3\\compile_version.xml\"/>\r\n"
                        "</report>\r\n");
}

TEST_F(OggInfo, ADatabaseThatDoesNotLoadEndsTheRun) {
    std::filesystem::remove(folder / "db/info.xml");
    try {
        compile();
        FAIL() << "compiled without a database";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_NE(std::string(error.what()).find("Failed to load the database."), std::string::npos) << error.what();
    }
}

TEST_F(OggInfo, AWaveThatCannotBeReadKeepsTheBlobAndIsTriedAgain) {
    compile();
    const std::string before = read(blob);
    set_time(blob, 10);
    set_time("db/sounds/shot.ogg", 20);
    datacompiler::Steps failing;
    failing.ogg_info_builder = [](bool) -> datacompiler::Bytes {
        throw kvl::ErrorWithCStack("Error reading OGG file shot");
    };
    datacompiler::install_steps(failing);
    EXPECT_THROW(compile(), kvl::ErrorWithCStack);
    EXPECT_EQ(read(blob), before);

    datacompiler::Steps working;
    working.ogg_info_builder = kvl_test::ogg_stand_in;
    datacompiler::install_steps(working);
    EXPECT_TRUE(rebuilds());
}

} // namespace
