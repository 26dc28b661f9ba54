// Where compiled data lies, and blobs loaded in one piece.
#include "korvelx/collections/inplace.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/layered/priority_filesystem.h"
#include "korvelx/utility/files/virtual_filesystem.h"

#include "../files/temp_folder.h"
#include "failure_text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace inplace = kvl::inplace;

namespace {
using kvl_test::error_text;
} // namespace

TEST(CompiledNames, MapSourcesUnderThePlatformFolder) {
    EXPECT_EQ(inplace::xmb_file_name("data/settings/a.xml", 0), "compiled\\win32\\data\\settings\\a.xmb");
    EXPECT_EQ(inplace::compiled_xml_file_name("data/settings/a.xml", 0), "compiled\\win32\\data\\settings\\a.bdb");
    EXPECT_EQ(inplace::blob_file_name("units\\tank.object", 0), "compiled\\win32\\units\\tank.blb");
    EXPECT_EQ(inplace::xmb_file_name("a.xmlx", 0), "compiled\\win32\\a.xmb");
    EXPECT_EQ(inplace::xmb_file_name("a.xml", 1), "compiled\\x360\\a.xmb");
    EXPECT_EQ(inplace::xmb_file_name("a.xml", 2), "compiled\\ps3\\a.xmb");
    EXPECT_EQ(inplace::compiled_path("\\data\\b.lua", 0), "compiled\\win32\\data\\b.lua");
}

TEST(CompiledNames, BadNamesAreCheckFailures) {
    const std::string no_xml = "xml file name does not end in .xml";
    EXPECT_EQ(error_text([] { inplace::xmb_file_name("settings", 0); }),
              "collections/inplace:53 pos != std::string::npos " + no_xml);
    EXPECT_EQ(error_text([] { inplace::xmb_file_name("a.txt", 0); }),
              "collections/inplace:54 xml.substr(pos, 4) == \".xml\" " + no_xml);
    EXPECT_EQ(error_text([] { inplace::compiled_xml_file_name("settings", 0); }),
              "collections/inplace:68 pos != std::string::npos " + no_xml);
    EXPECT_EQ(error_text([] { inplace::compiled_xml_file_name("a.xm", 0); }),
              "collections/inplace:69 xml.substr(pos, 4) == \".xml\" " + no_xml);
    EXPECT_EQ(error_text([] { inplace::blob_file_name("tank", 0); }),
              "collections/inplace:35 pos != std::string::npos ");
    // The blob name would be longer than the source.
    EXPECT_EQ(error_text([] { inplace::blob_file_name("a.b", 0); }),
              "collections/inplace:37 blob.size() <= source.size() ");
    EXPECT_NE(error_text([] { inplace::compiled_path("a", 3); }), "");
}

TEST(CompiledNames, BlobsLoadWholeThroughTheVirtualFileSystem) {
    kvl_test::TempFolder folder;
    std::string bytes(70000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    folder.write("compiled/win32/units/tank.blb", bytes);
    folder.write("empty.blb", "");
    auto top = std::make_unique<kvl::PriorityFileSystem>();
    top->mount("", new kvl::DiskFileSystem(folder.path()), 100, false, true);
    kvl::VirtualFileSystem vfs(std::move(top));

    auto blob = inplace::open_blob(inplace::blob_file_name("units/tank.object", 0));
    ASSERT_EQ(blob->size(), bytes.size());
    EXPECT_TRUE(blob->owns_data());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(blob->data()) % 16, 0u);
    EXPECT_EQ(std::memcmp(blob->data(), bytes.data(), bytes.size()), 0);

    auto empty = inplace::open_blob("empty.blb");
    EXPECT_EQ(empty->size(), 0u);
    EXPECT_NE(empty->data(), nullptr);

    EXPECT_EQ(error_text([] { inplace::open_blob("missing.blb"); }),
              "collections/inplace:98 blob_archive Cannot open blob missing.blb");
}
