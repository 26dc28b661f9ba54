#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/file_access_logger.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using kvl_test::TempFolder;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FileAccessLogger, LogEqualsTheExpectedTextByteForByte) {
    TempFolder folder;
    folder.write("data/units/a.xml", "<a/>");
    kvl::DiskFileSystem fs(folder.path());
    kvl::FileAccessLogger logger;
    EXPECT_EQ(kvl::FileAccessLogger::instance(), &logger);
    ASSERT_TRUE(logger.open(folder / kvl::FileAccessLogger::file_name));
    fs.open("/data//units/a.xml", "r", "", 0);
    logger.boundary("level", "main_menu");
    fs.open("say \"hi\".txt", "w", "", 0);
    {
        kvl::FileAccessSuspension suspension;
        kvl::FileAccessSuspension nested;
        fs.open("data/units/a.xml", "r", "", 0);
    }
    {
        kvl::FileAccessSuspension suspension;
        { kvl::FileAccessSuspension inner; }
        fs.open("data/units/a.xml", "r", "", 0); // the outer suspension still holds
        logger.boundary("level", "suspended");
    }
    logger.close();
    EXPECT_EQ(read_file(folder / "_file_access_log.xml"),
              read_file(std::string(KVL_TEST_DATA_DIR) + "/files/expected_file_access_log.xml"));
}

TEST(FileAccessLogger, NothingIsWrittenBeforeOpen) {
    TempFolder folder;
    kvl::FileAccessLogger logger;
    logger.log_open("a.xml", "r");
    logger.boundary("level", "x");
    kvl::FileAccessSuspension suspension;
    EXPECT_FALSE(logger.is_open());
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(FileAccessLogger, SecondOpenStartsANewFileAndKeepsTheFirst) {
    TempFolder folder;
    kvl::FileAccessLogger logger;
    logger.open(folder / "first.xml");
    logger.log_open("a", "r");
    logger.open(folder / "second.xml");
    logger.log_open("b", "w");
    logger.close();
    EXPECT_EQ(folder.read("first.xml"), "   <open path=\"a\" flags=\"r\" />\r\n");
    EXPECT_EQ(folder.read("second.xml"), "   <open path=\"b\" flags=\"w\" />\r\n");
}

TEST(FileAccessLogger, DestructionClearsTheInstance) {
    {
        kvl::FileAccessLogger logger;
        EXPECT_NE(kvl::FileAccessLogger::instance(), nullptr);
    }
    EXPECT_EQ(kvl::FileAccessLogger::instance(), nullptr);
}

} // namespace
