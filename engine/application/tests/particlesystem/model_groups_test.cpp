// Model groups: users of the same model, object and material configuration
// share a group; set-up failures log their line and leave a group that draws
// nothing but that unref still finds; the files a failed set-up opened are
// closed again.
#include "effect_fixture.h"

#include "particlesystem/model_groups.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace effects_tng::effect_test {
namespace {

using testing::HasSubstr;

// A main database whose index has one material configuration, "glow", and
// no model.
class GlowDatabase {
public:
    GlowDatabase() {
        folder.write("db/info.xml", "<database name=\"game\"/>\n");
        folder.write("db/index.xml", "<database>\n<entry type=\"material_config\" name=\"glow\" extension=\"xml\" "
                                     "path=\"glow.xml\"/>\n</database>\n");
        folder.write("db/glow.xml", "<materials/>\n");
        disk = std::make_unique<kvl::DiskFileSystem>(folder.path());
        files.mount("", disk.get(), 0, false, false);
        database = std::make_unique<kvl::MainDatabase>(false, &files, "db");
        loaded = database->load();
    }
    kvl_test::TempFolder folder;
    std::unique_ptr<kvl::DiskFileSystem> disk;
    kvl::PriorityFileSystem files;
    std::unique_ptr<kvl::MainDatabase> database;
    bool loaded = false;
};

TEST(ModelGroups, UsersOfOneKeyShareAGroupThatAMissingConfigurationLeavesEmpty) {
    const kvl::idstring model("spark"), object("spark_mesh"), missing("nowhere"), other("other");
    kvl::LogCapture log;
    ModelGroups groups;
    ModelGroup& first = groups.ref(model, object, missing);
    ModelGroup& second = groups.ref(model, object, missing);
    ModelGroup& third = groups.ref(model, other, missing);
    EXPECT_EQ(&first, &second);
    EXPECT_NE(&first, &third);
    EXPECT_EQ(first.reference_count(), 2);
    EXPECT_EQ(first.instance_group(), nullptr) << "draws nothing";
    // Logged once per group made, not per user.
    size_t logged = 0;
    for (const auto& line : log.lines())
        if (line.channel == "WRN" && line.text.find("[ModelGroups] Failed finding material config nowhere") == 0)
            ++logged;
    EXPECT_EQ(logged, 2u);

    // Reservations and prepare size the matrices even for a group that draws nothing.
    EXPECT_EQ(first.reserve(3), 0);
    EXPECT_EQ(first.reserve(2), 3);
    groups.prepare();
    EXPECT_EQ(first.instances().size(), 5u);
    EXPECT_EQ(first.reserve(1), 0) << "the count starts again";

    groups.unref(model, object, missing);
    EXPECT_EQ(groups.groups().size(), 2u);
    groups.unref(model, object, missing);
    groups.unref(model, other, missing);
    EXPECT_TRUE(groups.groups().empty());
    try {
        groups.unref(model, object, missing);
        ADD_FAILURE() << "a third unref";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_THAT(error.what(), HasSubstr("unref on model group that did not exist"));
        EXPECT_THAT(error.what(), HasSubstr("nc_group_ref != 0"));
    }
}

TEST(ModelGroups, AMissingModelFileIsLoggedAndNothingStaysOpen) {
    GlowDatabase db;
    ASSERT_TRUE(db.loaded);
    kvl::LogCapture log;
    ModelGroups groups;
    const kvl::idstring model("spark");
    ModelGroup& group = groups.ref(model, kvl::idstring("mesh"), kvl::idstring("glow"));
    EXPECT_EQ(group.instance_group(), nullptr);
    EXPECT_TRUE(log.contains("WRN", "[ModelGroups] Failed opening model/korvel: spark not found. "));
    EXPECT_EQ(ModelFileCache::uses(model), 0);
    groups.unref(model, kvl::idstring("mesh"), kvl::idstring("glow"));
}

} // namespace
} // namespace effects_tng::effect_test
