// The texture record of "texture" entries: read from "metadata" elements,
// 13 bytes in the binary index, read back the same.
#include "korvelx/materials/texture_properties.h"
#include "korvelx/utility/xml/xml_string_table.h"

#include "database_test_support.h"
#include "record_bytes.h"

#include <gmock/gmock.h>

#include <string>

namespace {

using kvl::Database;
using kvl::DatabaseEntry;
using kvl::idstring;
using kvl::TextureProperties;
using kvl_test::DatabaseCopy;
using kvl_test::u32;

std::string entry_xml(const std::string& name, const std::string& children) {
    return R"(<entry type="texture" name=")" + name + R"(" extension="tga">)" + children + "</entry>";
}

std::string meta(const char* key, const char* value) {
    return std::string(R"(<metadata key=")") + key + R"(" value=")" + value + R"("/>)";
}

const TextureProperties* properties_of(const DatabaseEntry& entry) {
    return dynamic_cast<const TextureProperties*>(entry.custom_data());
}

struct PropertiesCase {
    const char* name;
    std::string children;
    bool colour_map;
    int32_t width;
    int32_t height;
    const char* category;
};

const PropertiesCase properties_cases[] = {
    {"bare", "", false, 0, 0, ""},
    {"full", meta("width", "512") + meta("height", "256") + meta("content_type", "COLORMAP") + meta("category", "world"),
     true, 512, 256, "world"},
    {"lower_case_colour", meta("content_type", "colormap"), false, 0, 0, ""},
    {"other_type", meta("content_type", "NORMALMAP"), false, 0, 0, ""},
    {"second_width_wins", meta("width", "64") + meta("width", "128"), false, 128, 0, ""},
    {"negative_height", meta("height", "-8"), false, 0, -8, ""},
    {"no_value_keeps", meta("width", "32") + R"(<metadata key="width"/>)", false, 32, 0, ""},
    {"other_keys_and_nodes", meta("mips", "4") + R"(<other key="width" value="9"/>)", false, 0, 0, ""},
};

TEST(TextureProperties, MetadataReadAndRoundTripThroughTheBinaryIndex) {
    TextureProperties::register_for_textures();
    DatabaseCopy copy;
    std::string index = "<database>";
    for (const PropertiesCase& c : properties_cases)
        index += entry_xml(c.name, c.children);
    copy.write("index.xml", index + "</database>");
    ASSERT_TRUE(copy.db().load());
    {
        kvl::Archive out = copy.files->open("project/db.bin", "w", "", 0);
        copy.db().save_binary(out);
        out.close();
    }
    Database loaded(false, copy.files.get(), "");
    loaded.set_readonly(true);
    kvl::Archive info = copy.files->open("project/info.xml", "r", "", 0);
    kvl::Archive bin = copy.files->open("project/db.bin", "r", "", 0);
    loaded.load_binary(info, bin);

    const Database* both[] = {&copy.db(), &loaded};
    for (const Database* db : both) {
        for (const PropertiesCase& c : properties_cases) {
            SCOPED_TRACE(c.name);
            const TextureProperties* p = properties_of(db->find(idstring("texture"), idstring(c.name), {}));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->colour_map, c.colour_map);
            EXPECT_EQ(p->width, c.width);
            EXPECT_EQ(p->height, c.height);
            EXPECT_EQ(p->category.to_string(), c.category);
        }
    }
}

TEST(TextureProperties, RecordIsThirteenBytesInOrder) {
    struct Case {
        TextureProperties p;
        std::string head; // colour map, width, height
    };
    TextureProperties bare;
    TextureProperties full;
    full.colour_map = true;
    full.width = 1024;
    full.height = -2;
    full.category = idstring("ui");
    const Case cases[] = {{bare, std::string(1, '\0') + u32(0) + u32(0)},
                          {full, std::string(1, '\1') + u32(1024) + u32(0xFFFFFFFEu)}};
    for (const Case& c : cases) {
        kvl::StringTable strings;
        strings.index_of("first");
        c.p.collect_strings(strings);
        kvl::Archive out = kvl_test::growing_archive();
        c.p.save(out, strings);
        const std::string bytes = kvl_test::bytes_of(out);
        ASSERT_EQ(bytes.size(), TextureProperties::RECORD_BYTES);
        EXPECT_EQ(bytes, c.head + u32(strings.index_of(c.p.category)));
        EXPECT_EQ(strings.index_of(c.p.category), 1u);
    }
}

TEST(TextureProperties, CategoryIndexBeyondTheTableIsDamage) {
    kvl::StringTable strings;
    strings.index_of("only");
    kvl::Archive in = kvl_test::archive_over(std::string(1, '\0') + u32(1) + u32(1) + u32(5));
    TextureProperties p;
    EXPECT_THAT(kvl_test::error_of([&] { p.load(in, strings); }), testing::HasSubstr("beyond the table"));
}

} // namespace
