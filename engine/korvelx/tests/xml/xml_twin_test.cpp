// XML documents on a project mounted through the priority file system:
// compiled twins are written, read back while current, and replaced when a
// file they include changes.
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/file_access_logger.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/layered/priority_filesystem.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/xml/xml_document.h"

#include "../files/temp_folder.h"
#include "xml_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

namespace {

using kvl_test::dump;

const char* const source = "data\\settings\\a.xml";
const char* const twin = "compiled/win32/data/settings/a.xmb";
// The include selects only x: neither y nor the definition of k comes in.
const char* const expected_tree = "<settings>{@w=4}<x a=\"1\"></><item width=\"4\" k=\"@k\"></></>";

struct Project {
    kvl_test::TempFolder folder;
    kvl_test::TempFolder logs;
    std::unique_ptr<kvl::VirtualFileSystem> vfs;
    kvl::FileAccessLogger logger;
    kvl::LogCapture log;

    Project() {
        std::filesystem::copy(std::filesystem::path(KVL_TEST_DATA_DIR) / "xml" / "project", folder.path(),
                              std::filesystem::copy_options::recursive);
        auto top = std::make_unique<kvl::PriorityFileSystem>();
        auto* disk = new kvl::DiskFileSystem(folder.path());
        top->mount("", disk, 100, false, true);
        top->mount("", disk, 100, true, false);
        vfs = std::make_unique<kvl::VirtualFileSystem>(std::move(top));
        kvl::XMLDocument::compile_enabled = true;
    }
    ~Project() {
        kvl::XMLDocument::compile_enabled = false;
        logger.close();
    }

    // Parses the source with a fresh file-access log; returns the log.
    std::string parse(kvl::XMLDocument& document, bool expect = true) {
        logger.open(logs / kvl::FileAccessLogger::file_name);
        EXPECT_EQ(document.parse_from_file(source, 0), expect);
        logger.close();
        return logs.read(kvl::FileAccessLogger::file_name);
    }
    // Makes a file newer than the twin, whatever the clock's granularity.
    void touch(const std::string& relative) {
        const auto twin_time = std::filesystem::last_write_time(folder / twin);
        std::filesystem::last_write_time(folder / relative, twin_time + std::chrono::seconds(10));
    }
};

bool opened(const std::string& log, const std::string& path) {
    return log.find("<open path=\"" + path + "\" flags=\"r\" />") != std::string::npos;
}

} // namespace

TEST(XMLTwins, CompiledTwinIsWrittenReadAndReplacedWhenAnIncludeChanges) {
    Project project;
    kvl::XMLDocument first;
    std::string log = project.parse(first);
    EXPECT_EQ(dump(first), expected_tree);
    EXPECT_EQ(first.dependencies(), (std::set<std::string>{"data\\settings\\parts.xml"}));
    EXPECT_TRUE(std::filesystem::exists(project.folder / twin));
    EXPECT_TRUE(project.log.contains(
        "INF", "[XMLDocument] Compiling xml file data\\settings\\a.xml -> compiled\\win32\\data\\settings\\a.xmb"));
    EXPECT_TRUE(opened(log, "data\\settings\\a.xml"));

    // Current twin: read instead of the text, with the dependencies it stored.
    project.log.clear();
    kvl::XMLDocument second;
    log = project.parse(second);
    EXPECT_EQ(dump(second), expected_tree);
    EXPECT_EQ(second.dependencies(), first.dependencies());
    EXPECT_TRUE(opened(log, "compiled\\win32\\data\\settings\\a.xmb")) << log;
    EXPECT_FALSE(opened(log, "data\\settings\\a.xml")) << log;
    EXPECT_FALSE(project.log.contains("INF", "Compiling xml file"));

    // Forced text ignores the twin.
    kvl::XMLDocument forced;
    forced.set_force_text(true);
    log = project.parse(forced);
    EXPECT_TRUE(opened(log, "data\\settings\\a.xml")) << log;
    EXPECT_FALSE(opened(log, "compiled\\win32\\data\\settings\\a.xmb")) << log;

    // A newer included file makes the twin stale: the text is parsed and compiled again.
    project.touch("data/settings/parts.xml");
    project.log.clear();
    kvl::XMLDocument third;
    log = project.parse(third);
    EXPECT_EQ(dump(third), expected_tree);
    EXPECT_TRUE(opened(log, "data\\settings\\a.xml")) << log;
    EXPECT_TRUE(opened(log, "data\\settings\\parts.xml")) << log;
    EXPECT_TRUE(project.log.contains("INF", "Compiling xml file data\\settings\\a.xml"));
}

TEST(XMLTwins, NewerSourceReplacesTheTwinAndCompilingOffLeavesItAlone) {
    Project project;
    kvl::XMLDocument first;
    project.parse(first);
    project.folder.write("data/settings/a.xml", "<settings><changed/></settings>");
    project.touch("data/settings/a.xml");
    kvl::XMLDocument::compile_enabled = false;
    project.log.clear();
    kvl::XMLDocument second;
    const std::string log = project.parse(second);
    EXPECT_EQ(dump(second), "<settings><changed></></>");
    EXPECT_FALSE(opened(log, "compiled\\win32\\data\\settings\\a.xmb")) << log;
    EXPECT_FALSE(project.log.contains("INF", "Compiling xml file"));
    // The old twin is still there, and still stale.
    kvl::XMLDocument third;
    EXPECT_FALSE(opened(project.parse(third), "compiled\\win32\\data\\settings\\a.xmb"));
}

TEST(XMLTwins, ShippedTwinWithoutSource) {
    Project project;
    kvl::XMLDocument first;
    project.parse(first);
    std::filesystem::remove(project.folder / "data/settings/a.xml");
    kvl::XMLDocument shipped;
    project.parse(shipped);
    EXPECT_EQ(dump(shipped), expected_tree);
    EXPECT_TRUE(kvl::xml_exists("data/settings/a"));
    EXPECT_EQ(kvl::list_config_files("data\\settings"), (std::vector<std::string>{"a.xml", "parts.xml"}));

    // A newer dependency with no source to compile: the twin is refused and the file is not found.
    project.touch("data/settings/parts.xml");
    kvl::XMLDocument stale;
    project.parse(stale, false);
    EXPECT_EQ(dump(stale), "<></>");
    EXPECT_TRUE(project.log.contains("ERR", "[xml] xmb file compiled\\win32\\data\\settings\\a.xmb depends on newer "
                                            "xml files but there is no xml file to compile"));
    EXPECT_TRUE(project.log.contains("WRN", "[XMLDocument:parse_from_file]data\\settings\\a.xml not found."));
}

// A twin cut short (a crash while an older build wrote it in place) is read
// past to its source with one warning, and written again whole.
TEST(XMLTwins, DamagedTwinIsReadPastToItsSource) {
    for (const bool rethrow : {false, true}) {
        Project project;
        kvl::XMLDocument first;
        project.parse(first);
        std::string bytes = project.folder.read(twin);
        project.folder.write(twin, bytes.substr(0, bytes.size() / 2));
        kvl::set_rethrow_xml_errors(rethrow);
        project.log.clear();
        kvl::XMLDocument damaged;
        const std::string log = project.parse(damaged, true);
        kvl::set_rethrow_xml_errors(true);
        EXPECT_TRUE(opened(log, "data\\settings\\a.xml")) << log;
        EXPECT_EQ(dump(damaged), expected_tree);
        int warnings = 0;
        for (const auto& line : project.log.lines())
            warnings += line.channel == "WRN" && line.text.find("Damaged compiled file") != std::string::npos;
        EXPECT_EQ(warnings, 1);
        EXPECT_TRUE(project.log.contains("WRN", "a.xmb"));
        EXPECT_FALSE(project.log.contains("ERR", ""));
        EXPECT_EQ(project.folder.read(twin), bytes);
    }
}
