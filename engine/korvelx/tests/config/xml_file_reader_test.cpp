#include "../files/temp_folder.h"
#include "config_node_support.h"
#include "korvelx/utility/files/disk_error.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/layered/priority_filesystem.h"
#include "korvelx/utility/files/virtual_filesystem.h"

#include <gtest/gtest.h>

namespace {

using kvl_test::dump_node;

const char* const entries_tree = "index(version=3){entry(type=unit,name=crate,file=units/crate.unit)"
                                 "{property(key=material,value=wood);property(key=size,value=1 2 0.5)};"
                                 "entry(type=sound,name=door & hinge,file=sounds/door.xml);"
                                 "note[free <text> & more]}";

TEST(ConfigXmlFileReader, ReadsAFileThroughTheVirtualFileSystem) {
    kvl::VirtualFileSystem files(std::make_unique<kvl::DiskFileSystem>(std::string(KVL_TEST_DATA_DIR) + "/"));
    kvl::Node node;
    kvl::xmlparse::open_file(node, "config_xml\\entries.xml");
    EXPECT_EQ(dump_node(node), entries_tree);
}

TEST(ConfigXmlFileReader, ReadsTheDiskBeforeTheFileSystemExists) {
    ASSERT_EQ(kvl::VirtualFileSystem::instance(), nullptr);
    kvl::Node node;
    kvl::xmlparse::open_file(node, kvl_test::config_fixture_path("entries.xml"));
    EXPECT_EQ(dump_node(node), entries_tree);
}

TEST(ConfigXmlFileReader, FailsForAFileThatDoesNotOpen) {
    kvl_test::TempFolder folder;
    const std::string path = folder / "missing.xml";
    kvl::Node node;
    try {
        kvl::xmlparse::open_file(node, path);
        FAIL() << "opened a missing file";
    } catch (const kvl::ErrorWithCStack& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("could not open file " + path), std::string::npos) << text;
    }
}

TEST(ConfigXmlFileReader, PassesDiskErrorsOfTheFileSystemOn) {
    kvl_test::TempFolder folder;
    kvl::VirtualFileSystem files(std::make_unique<kvl::DiskFileSystem>(folder.path()));
    kvl::Node node;
    EXPECT_THROW(kvl::xmlparse::open_file(node, "missing.xml"), kvl::DiskError);
}

TEST(ConfigXmlFileReader, AnEmptyFileFailsAsAnEmptyText) {
    kvl_test::TempFolder folder;
    folder.write("empty.xml", "");
    kvl::VirtualFileSystem files(std::make_unique<kvl::DiskFileSystem>(folder.path()));
    kvl::Node node;
    EXPECT_THROW(kvl::xmlparse::open_file(node, "empty.xml"), kvl::ErrorWithCStack);
}

// A file that ends inside an element names itself and says it is damaged.
TEST(ConfigXmlFileReader, AFileCutShortIsNamedDamaged) {
    kvl_test::TempFolder folder;
    kvl::VirtualFileSystem files(std::make_unique<kvl::DiskFileSystem>(folder.path()));
    for (const char* text : {"<gui><panel name=\"menu\">", "<gui><panel/><![CDATA[x", ""}) {
        folder.write("cut.gui", text);
        kvl::Node node;
        try {
            kvl::xmlparse::open_file(node, "cut.gui");
            ADD_FAILURE() << "parsed " << text;
        } catch (const kvl::ErrorWithCStack& error) {
            const std::string message = error.what();
            EXPECT_EQ(message.rfind("File cut.gui is damaged: ", 0), 0u) << text << ": " << message;
            EXPECT_NE(message.find("reading past end of file."), std::string::npos) << text << ": " << message;
        }
    }
}

TEST(ConfigXmlFileReader, NewParseXmlMakesANodeForTheScript) {
    // As in the game, a layered stack answers a missing file with an archive
    // that has no data, rather than a disk error.
    auto stack = std::make_unique<kvl::PriorityFileSystem>();
    stack->mount("", new kvl::DiskFileSystem(std::string(KVL_TEST_DATA_DIR) + "/"), 300, false, true);
    kvl::VirtualFileSystem files(std::move(stack));
    const std::unique_ptr<kvl::Node> node = kvl::new_parse_xml("config_xml\\entries.xml");
    EXPECT_EQ(dump_node(*node), entries_tree);
    EXPECT_TRUE(node->owned_by_script());
    try {
        kvl::new_parse_xml("config_xml\\missing.xml");
        FAIL() << "parsed a missing file";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_NE(std::string(error.what()).find("could not open file config_xml\\missing.xml"), std::string::npos)
            << error.what();
    }
}

} // namespace
