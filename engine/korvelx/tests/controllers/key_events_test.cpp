#include "korvelx/objects/author_tag.h"
#include "korvelx/objects/clone_mapping.h"
#include "korvelx/controllers/key_events.h"
#include "korvelx/objects/reference_map.h"

#include "object_file.h"
#include "../objects/interface_ids.h"
#include "record_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace kvl;
using kvl_test::RecordBytes;

using kvl::test::CLONABLE_ID;
using kvl::test::PERSISTENT_ID;

// The record after the name's header.
std::string body_of(PersistentObject& object) {
    CloneMapping ids;
    const std::string record = test::record_of(object, ids);
    const size_t header = object.name().to_string().size() + 1;
    return record.substr(header);
}

TEST(KeyEvents, EachKindAnswersOnlyForItsOwnId) {
    BeatKeyEvent beat(0.5f, "a");
    TriggerKeyEvent trigger(1.25f, "b");
    EXPECT_EQ(beat.type_id(), 0xAA3DFF25u);
    EXPECT_EQ(trigger.type_id(), 0x7B64E843u);
    EXPECT_TRUE(beat.is_a(0xAA3DFF25u));
    EXPECT_FALSE(beat.is_a(0x7B64E843u));
    EXPECT_TRUE(trigger.is_a(0x7B64E843u));
    EXPECT_FALSE(trigger.is_a(0xAA3DFF25u));
    EXPECT_FALSE(beat.is_trigger());
    EXPECT_TRUE(trigger.is_trigger());

    std::unique_ptr<KeyEvent> copy(trigger.clone());
    EXPECT_TRUE(copy->is_trigger());
    EXPECT_EQ(copy->time(), 1.25f);
    EXPECT_EQ(copy->name(), "b");

    KeyEvents list;
    EXPECT_EQ(list.type_id(), 409635775u);
    for (uint32_t id : {0x186A8BBFu, PERSISTENT_ID, CLONABLE_ID})
        EXPECT_TRUE(list.is_a(id));
    EXPECT_EQ(list.clone(), nullptr);
}

TEST(KeyEvents, BeatAndTriggerSaveAsTheirTwentyFourBytes) {
    KeyEvents list;
    list.set_name(idstring("events"));
    list.add(new BeatKeyEvent(0.5f, "a"));
    list.add(new TriggerKeyEvent(1.25f, "b"));
    const std::string expected = RecordBytes().u32(2).u32(0).f32(0.5f).text("a").u32(1).f32(1.25f).text("b").bytes;
    ASSERT_EQ(expected.size(), 24u);
    EXPECT_EQ(body_of(list), expected);

    KeyEvents loaded;
    ReferenceMap references;
    CloneMapping ids;
    Archive archive = test::archive_of(test::record_of(list, ids));
    loaded.load(archive, references);
    EXPECT_EQ(loaded.name(), idstring("events"));
    ASSERT_EQ(loaded.events().size(), 2u);
    EXPECT_FALSE(loaded.events()[0]->is_trigger());
    EXPECT_EQ(loaded.events()[0]->time(), 0.5f);
    EXPECT_EQ(loaded.events()[0]->name(), "a");
    EXPECT_TRUE(loaded.events()[1]->is_trigger());
    EXPECT_EQ(loaded.events()[1]->time(), 1.25f);
    EXPECT_EQ(loaded.events()[1]->name(), "b");
    EXPECT_EQ(body_of(loaded), expected);
}

TEST(KeyEvents, AnEmptyNameIsOneZeroByte) {
    KeyEvents list;
    list.add(new TriggerKeyEvent(2.0f, ""));
    EXPECT_EQ(body_of(list), RecordBytes().u32(1).u32(1).f32(2.0f).text("").bytes);
}

TEST(AuthorTag, ReSavesItsRecordByteForByte) {
    AuthorTag fresh;
    EXPECT_EQ(fresh.type_id(), 1982055525u);
    for (uint32_t id : {0x7623C465u, PERSISTENT_ID, CLONABLE_ID})
        EXPECT_TRUE(fresh.is_a(id));
    EXPECT_EQ(body_of(fresh), RecordBytes().text("").text("").u32(0).bytes);

    const std::string record = RecordBytes().text("tag").text("Ann Author").text("tool 7.1").u32(0xDEADBEEF).bytes;
    AuthorTag tag;
    ReferenceMap references;
    Archive archive = test::archive_of(record);
    tag.load(archive, references);
    EXPECT_EQ(tag.first_text, "Ann Author");
    EXPECT_EQ(tag.second_text, "tool 7.1");
    EXPECT_EQ(tag.value, 0xDEADBEEFu);
    CloneMapping ids;
    EXPECT_EQ(test::record_of(tag, ids), record);
}

} // namespace
