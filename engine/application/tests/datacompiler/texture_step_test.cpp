// The texture step: every "texture" entry of a compiled index carries its
// record (size, colour map, category from its metadata; defaults without),
// and the game reads them back from the merged index.
#include "compile_project.h"

#include "datacompiler/texture_step.h"

#include "korvelx/config/database/database.h"
#include "korvelx/materials/texture_properties.h"
#include "korvelx/utility/files/disk_filesystem.h"

namespace {

class TextureStep : public kvl_test::CompileProject {
protected:
    void SetUp() override {
        CompileProject::SetUp();
        settings.fonts = settings.luas = settings.xmls = settings.ogg_info = false;
        datacompiler::install_texture_step();
    }
};

TEST_F(TextureStep, EveryTextureEntryOfTheIndexCarriesItsRecord) {
    write("db/index.xml", R"(<database>
    <entry type="texture" name="sky" extension="tga" path="textures/sky.tga">
        <metadata key="width" value="512"/><metadata key="height" value="256"/>
        <metadata key="content_type" value="COLORMAP"/><metadata key="category" value="world"/>
        <metadata key="unknown" value="7"/>
    </entry>
    <entry type="unit" name="tank" extension="xml" path="units/tank.xml"/>
    <entry type="texture" name="plain" extension="tga" path="textures/plain.tga"/>
    <entry type="texture" name="normals" extension="tga" path="textures/normals.tga">
        <metadata key="content_type" value="NORMALMAP"/><metadata key="width" value="64"/>
    </entry>
</database>
)",
          0);
    compile();

    kvl::DiskFileSystem files(folder.path());
    kvl::Database merged(false, &files, "db");
    kvl::Archive info = files.open("db/info.xml", "r", "", 0);
    kvl::Archive index = files.open("compiled/win32/index.bdb", "r", "", 0);
    merged.load_binary(info, index);

    struct Expected {
        const char* name;
        bool colour_map;
        int32_t width, height;
        const char* category;
    };
    for (const Expected& e : {Expected{"sky", true, 512, 256, "world"}, Expected{"plain", false, 0, 0, ""},
                              Expected{"normals", false, 64, 0, ""}}) {
        SCOPED_TRACE(e.name);
        const kvl::DatabaseEntry& entry = merged.lookup(kvl::idstring("texture"), kvl::idstring(e.name));
        ASSERT_TRUE(entry.valid());
        const auto* record = dynamic_cast<const kvl::TextureProperties*>(entry.custom_data());
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->colour_map, e.colour_map);
        EXPECT_EQ(record->width, e.width);
        EXPECT_EQ(record->height, e.height);
        EXPECT_EQ(record->category, kvl::idstring(e.category));
    }
    const kvl::DatabaseEntry& tank = merged.lookup(kvl::idstring("unit"), kvl::idstring("tank"));
    ASSERT_TRUE(tank.valid()) << "the entry after a record is read whole";
    EXPECT_EQ(tank.custom_data(), nullptr);
}

} // namespace
