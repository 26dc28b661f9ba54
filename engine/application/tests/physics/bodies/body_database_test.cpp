// Bodies and phantoms of an object file found by name.
#include "physics/bodies/body_database.h"
#include "physics/physicssettings.h"

#include "../../../../korvelx/tests/support/object_file.h"

#include "korvelx/utility/log.h"
#include "korvelx/utility/xml/xml_document.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// A body (or phantom) node without shapes, read as the loader reads it.
std::unique_ptr<BodyBuilder> named_builder(const BodyDatabase& database, const char* name, bool phantom = false) {
    const std::string tag = phantom ? "phantom" : "body";
    kvl::Archive text = kvl::test::archive_of("<" + tag + " name=\"" + name + "\"/>", "body.xml");
    kvl::XMLDocument node;
    EXPECT_TRUE(node.parse(text));
    auto builder = std::make_unique<BodyBuilder>(database.file_name_source());
    EXPECT_TRUE(builder->read_description(node, {}));
    EXPECT_EQ(builder->body_template().name, kvl::idstring(name));
    return builder;
}

size_t count_lines(const kvl::LogCapture& log, const std::string& channel, const std::string& text) {
    size_t n = 0;
    for (const auto& line : log.lines())
        if (line.channel == channel && line.text.find(text) != std::string::npos)
            ++n;
    return n;
}

TEST(BodyDatabase, BodiesByNameWithWorldAndMissingNames) {
    PhysicsSettings settings;
    kvl::LogCapture log;
    BodyDatabase database;
    database.set_file_name("units\\crate\\crate.korvel");
    database.add(named_builder(database, "lid"));
    database.add(named_builder(database, "box"));
    database.add(named_builder(database, "@world"));
    // A later body of the same name takes the name over.
    database.add(named_builder(database, "lid"));

    const struct {
        const char* name;
        int32_t index;
        size_t warnings;
    } cases[] = {
        {"box", 1, 0},
        {"lid", 3, 0},
        // "@world" is the world even when a body has that name.
        {"@world", -1, 0},
        {"nothing", -2, 1},
    };
    for (const auto& c : cases) {
        log.clear();
        EXPECT_EQ(database.body_index(kvl::idstring(c.name)), c.index) << c.name;
        EXPECT_EQ(count_lines(log, "WRN", "[BodyDatabase:body_index] Cant find body \"" + std::string(c.name) + "\""),
                  c.warnings)
            << c.name;
    }
    // One line per call.
    log.clear();
    database.body_index(kvl::idstring("nothing"));
    database.body_index(kvl::idstring("nothing"));
    EXPECT_EQ(count_lines(log, "WRN", "Cant find body \"nothing\""), 2u);

    EXPECT_EQ(database.body_count(), 4);
    EXPECT_EQ(database.builders().size(), 4u);
    EXPECT_EQ(database.entry_index(kvl::idstring("lid")), 3);
    // Builders name the database's file in their messages.
    EXPECT_EQ(*database.builders()[0]->owner_name_source(), "units\\crate\\crate.korvel");
    database.delete_builders();
    EXPECT_TRUE(database.builders().empty());
    database.delete_builders();
}

TEST(BodyDatabase, PhantomsCountApart) {
    PhysicsSettings settings;
    kvl::LogCapture log;
    BodyDatabase database;
    database.add(named_builder(database, "hull"));
    database.add(named_builder(database, "deck"));
    database.add(named_builder(database, "sensor", true));
    EXPECT_EQ(database.entry_index(kvl::idstring("sensor")), 2);
    EXPECT_EQ(database.phantom_index(kvl::idstring("sensor")), 0);
    EXPECT_EQ(database.body_count(), 2);
    EXPECT_EQ(database.phantom_count(), 1);
    // Bodies and phantoms are apart, and "@world" is no phantom.
    EXPECT_EQ(database.phantom_index(kvl::idstring("hull")), -2);
    EXPECT_TRUE(log.contains("WRN", "[BodyDatabase:phantom_index] Cant find phantom \"hull\""));
    EXPECT_EQ(database.phantom_index(kvl::idstring("@world")), -2);
    EXPECT_EQ(database.body_index(kvl::idstring("sensor")), -2);
}

} // namespace
