#include "animation/definitions/animatable_set.h"
#include "animation/definitions/animation.h"
#include "animation/definitions/animation_manager.h"
#include "animation/definitions/animation_set.h"

#include "animation_definitions.h"
#include "failure_text.h"

#include <gtest/gtest.h>

namespace {

using animation_test::DefinitionProject;
using kvl::idstring;

class AnimationManagerTest : public DefinitionProject {};

void manager_expect_identity(const kvl::Matrix4& matrix) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(matrix.m[i][j], i == j ? 1.0f : 0.0f, 1e-5f) << i << " " << j;
}

std::vector<std::string> manager_texts(const std::vector<idstring>& names) {
    std::vector<std::string> out;
    for (idstring name : names)
        out.push_back(name.to_string());
    return out;
}

TEST_F(AnimationManagerTest, FolderOfDefinitionsAndLazyLookups) {
    write_project();
    kvl::LogCapture log;
    manager().load_definitions("data/anims");
    EXPECT_EQ(err_lines(log), (std::vector<std::string>{"[AnimationManager] Unknown tag bogus in def file."}));
    EXPECT_EQ(manager().animation_set_count(), 1u);
    EXPECT_EQ(manager().definition_files().at(idstring("villain")), "data/characters/villain.xml");

    animation::AnimationSet* hero = manager().animation_set(idstring("hero"));
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->animatable_set(), manager().animatable_set(idstring("hero_bones")));
    for (const char* name : {"walk", "wave", "jump", "idle", "fall", "run", "swim"})
        EXPECT_TRUE(hero->has_animation(idstring(name))) << name;
    EXPECT_FALSE(hero->has_animation(idstring("note")));
    EXPECT_EQ(hero->animations().size(), 7u);

    // The character file loads on the first request only.
    animation::AnimationSet* villain = manager().animation_set(idstring("villain"));
    ASSERT_NE(villain, nullptr);
    EXPECT_EQ(manager().animation_set_count(), 2u);
    EXPECT_EQ(manager().animation_set(idstring("villain")), villain);
    // The database entry stands in for a file.
    animation::AnimationSet* monster = manager().animation_set(idstring("monster"));
    ASSERT_NE(monster, nullptr);
    EXPECT_TRUE(monster->has_animation(idstring("roar")));
    log.clear();
    EXPECT_EQ(manager().animation_set(idstring("nobody")), nullptr);
    EXPECT_EQ(manager().animatable_set(idstring("nobody")), nullptr);
    EXPECT_TRUE(err_lines(log).empty());
}

TEST_F(AnimationManagerTest, ASingleFileOrAFolderByTheXmlEnding) {
    write_project();
    write(".xml/lone", R"(<anim_def><animatable_set name="lone_bones"><b name="x" alignment="true"/>
        </animatable_set></anim_def>)");
    manager().load_definitions("data/anims/a_bones.xml");
    EXPECT_NE(manager().animatable_set(idstring("hero_bones")), nullptr);
    EXPECT_EQ(manager().animation_set_count(), 0u);
    // ".xml" alone names a folder, whose files load whatever their names.
    manager().load_definitions(".xml");
    EXPECT_NE(manager().animatable_set(idstring("lone_bones")), nullptr);
}

TEST_F(AnimationManagerTest, BonesOfASetAndOfItsBlendSet) {
    write_project();
    manager().load_definitions("data/anims");
    const idstring top("top"), legs("legs");
    EXPECT_EQ(manager_texts(manager().animatable_set_bones(idstring("hero_bones"), nullptr)),
              (std::vector<std::string>{"hips", "spine", "head"}));
    EXPECT_EQ(manager_texts(manager().animatable_set_bones(idstring("hero_bones"), &top)),
              (std::vector<std::string>{"spine", "head"}));
    kvl::LogCapture log;
    EXPECT_EQ(manager_texts(manager().animatable_set_bones(idstring("hero_bones"), &legs)),
              (std::vector<std::string>{"hips", "spine", "head"}));
    EXPECT_EQ(err_lines(log), (std::vector<std::string>{"[Map] Could not find legs -- no such blend set"}));
    EXPECT_TRUE(manager().animatable_set_bones(idstring("nobody"), nullptr).empty());
}

TEST_F(AnimationManagerTest, WalkTracksDisplacementAndBlendWeights) {
    write_project();
    manager().load_definitions("data/anims");
    animation::AnimationSet* hero = manager().animation_set(idstring("hero"));
    ASSERT_NE(hero, nullptr);
    animation::Animation* walk = hero->animation(idstring("walk"));
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->name(), idstring("walk"));
    EXPECT_FLOAT_EQ(walk->length(), 1.0f);
    EXPECT_TRUE(walk->has_track(0));
    EXPECT_TRUE(walk->has_track(1));
    EXPECT_FALSE(walk->has_track(2)) << "the walk has no head";
    EXPECT_FALSE(walk->has_track(3));
    EXPECT_FALSE(walk->is_static(0));
    EXPECT_FALSE(walk->is_static(1)) << "its rotation has two keys";
    kvl::Vector3 position;
    walk->position(position, 0, 0.25f);
    EXPECT_FLOAT_EQ(position.y, 25.0f);
    walk->position(position, 2, 0.25f);
    EXPECT_EQ(position.y, 0.0f);
    const kvl::Matrix4 loop = walk->loop_displacement();
    EXPECT_NEAR(loop.translation().y, 100.0f, 1e-4f);
    EXPECT_NEAR(loop.translation().x, 0.0f, 1e-4f);
    EXPECT_NEAR(loop.m[0][0], 1.0f, 1e-5f);
    EXPECT_EQ(walk->bone_weight(1), 1.0f);
    EXPECT_FALSE(walk->has_keys());

    animation::Animation* wave = hero->animation(idstring("wave"));
    EXPECT_EQ(wave->bone_weight(0), 0.0f);
    EXPECT_EQ(wave->bone_weight(1), 0.5f);
    EXPECT_EQ(wave->bone_weight(2), 0.5f);
    ASSERT_TRUE(wave->has_keys());
    EXPECT_TRUE(wave->keys().keys_node().has_parameter(idstring("second"))) << "the later keys count";
    // Both entries name one file: it was read once and is inflated once.
    EXPECT_EQ(cache().record(idstring("anims/walk.blb"))->preload_count, 2);
    EXPECT_EQ(cache().record(idstring("anims/walk.blb"))->use_count, 2);

    const std::vector<std::pair<const char*, float>> tagged = {{"jump", 2.0f}, {"idle", 3.0f}, {"fall", 4.0f},
                                                               {"run", 1.0f},  {"swim", 1.0f}};
    for (const auto& [name, tag] : tagged) {
        animation::Animation* animation = hero->animation(idstring(name));
        animation->position(position, 0, 0.0f);
        EXPECT_EQ(position.x, tag) << name;
        manager_expect_identity(animation->loop_displacement());
        animation->remove_reference();
    }
    wave->remove_reference();
    walk->remove_reference();
}

TEST_F(AnimationManagerTest, AnimationWithoutAlignmentTrackHasNoDisplacement) {
    write_project();
    write("data/other.xml", R"(<anim_def><animatable_set name="tail_bones"><b name="tail" alignment="true"/>
        <b name="hips"/></animatable_set><animation_set name="tails" animatable_set="tail_bones">
        <anim name="walk" file="anims/walk.blb"/></animation_set></anim_def>)");
    manager().load_definitions("data/other.xml");
    animation::Animation* walk = manager().animation_set(idstring("tails"))->animation(idstring("walk"));
    EXPECT_FALSE(walk->has_track(0));
    EXPECT_TRUE(walk->has_track(1));
    EXPECT_EQ(walk->loop_displacement(), kvl::Matrix4::identity()) << "the identity itself, not a product";
    walk->remove_reference();
}

TEST_F(AnimationManagerTest, ReleasedAnimationIsMadeAgainFromTheIdleImage) {
    write_project();
    manager().load_definitions("data/anims");
    animation::AnimationSet* hero = manager().animation_set(idstring("hero"));
    animation::Animation* first = hero->animation(idstring("walk"));
    animation::Animation* again = hero->animation(idstring("walk"));
    EXPECT_EQ(first, again);
    EXPECT_EQ(first->references(), 2);
    first->remove_reference();
    again->remove_reference();
    EXPECT_EQ(hero->animations().at(idstring("walk"))->live_animation(), nullptr);
    animation::Animation* second = hero->animation(idstring("walk"));
    EXPECT_EQ(second->references(), 1);
    EXPECT_EQ(cache().inflate_count(), 1u);
    second->remove_reference();
}

struct ManagerSetFailureCase {
    const char* children;
    const char* message;
};

class AnimationSetFailures : public animation_test::DefinitionProject,
                             public ::testing::WithParamInterface<ManagerSetFailureCase> {};

TEST_P(AnimationSetFailures, FailedChecksLeaveTheEarlierSets) {
    write_project();
    write(".xml", R"(<list><anim name="walk" file="anims/walk.blb"/></list>)");
    write("data/subsets/loop_a.xml", R"(<list><subset file="data/subsets/loop_b.xml"/></list>)");
    write("data/subsets/loop_b.xml", R"(<list><anim name="b" file="anims/run.blb"/><subset file="data/subsets/loop_a.xml"/></list>)");
    manager().load_definitions("data/anims/a_bones.xml");
    kvl::Node node;
    kvl::parse_xml_into(node, std::string(R"(<anim_def><animation_set name="early" animatable_set="hero_bones"/>
        <animation_set name="failing" animatable_set="hero_bones">)") +
                                  GetParam().children + "</animation_set></anim_def>");
    const std::string message = kvl_test::error_text([&] { manager().read_definitions(node); });
    EXPECT_NE(message.find(GetParam().message), std::string::npos) << message;
    EXPECT_NE(manager().animation_set(idstring("early")), nullptr);
    EXPECT_EQ(manager().animation_set(idstring("failing")), nullptr);
    // The failed set gave its preloads back.
    EXPECT_EQ(cache().record(idstring("anims/walk.blb")), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    AnimationManager, AnimationSetFailures,
    ::testing::Values(
        ManagerSetFailureCase{R"(<anim name="walk" file="anims/walk.blb"/><anim name="walk" file="anims/run.blb"/>)",
                       "animationset:610 _animations.find(a->name()) == _animations.end() duplicate child names: walk"},
        ManagerSetFailureCase{R"(<anim name="walk" file="anims/walk.blb"/><subset file=".xml"/>)",
                       "duplicate child names: walk"},
        ManagerSetFailureCase{R"(<anim name="walk" file="anims/walk.blb"/><subset file="xml"/>)",
                       "animationset:631 e.valid() Animation susbset xml not found in database"},
        ManagerSetFailureCase{R"(<anim name="walk" file="anims/walk.blb"/><subset file="data/subsets/loop_a.xml"/>)",
                       "Animation subset data/subsets/loop_a.xml includes itself"},
        ManagerSetFailureCase{R"(<anim name="walk" file="anims/walk.blb"/><anim name="x" file="nowhere"/>)",
                       "Animation not found in database nowhere"}));

TEST_F(AnimationManagerTest, ReleaseUnusedFreesOnlyCharacterSetsNotInUse) {
    write_project();
    manager().load_definitions("data/anims");
    ASSERT_NE(manager().animation_set(idstring("villain")), nullptr);
    ASSERT_NE(manager().animation_set(idstring("monster")), nullptr);
    manager().release_unused({idstring("villain")}, {});
    EXPECT_EQ(manager().animation_set_count(), 3u);
    manager().release_unused({}, {});
    EXPECT_EQ(manager().animation_set_count(), 2u) << "hero and monster have no character entry";
    EXPECT_NE(manager().animatable_set(idstring("villain_bones")), nullptr) << "animatable sets stay";
}

TEST_F(AnimationManagerTest, RedefinitionsKeepWhatLiveAnimationsPointAt) {
    write_project();
    manager().load_definitions("data/anims");
    animation::AnimationSet* hero = manager().animation_set(idstring("hero"));
    animation::Animation* wave = hero->animation(idstring("wave"));
    const animation::BlendSet* top = wave->blend_set();
    kvl::Node node;
    kvl::parse_xml_into(node, R"(<anim_def>
        <animatable_set name="hero_bones"><bone name="root" alignment="true"/></animatable_set>
        <blend_set name="top" animatable_set="hero_bones"/>
        <animation_set name="hero" animatable_set="hero_bones"><anim name="walk" file="anims/run.blb"/></animation_set>
        </anim_def>)");
    manager().read_definitions(node);
    animation::AnimationSet* redefined = manager().animation_set(idstring("hero"));
    EXPECT_NE(redefined, hero);
    EXPECT_EQ(redefined->animatable_set()->count(), 1);
    // The old set, its bones and its blend set still answer.
    EXPECT_EQ(wave->animatable_set()->count(), 3);
    EXPECT_EQ(top->weight(2), 0.5f);
    EXPECT_EQ(wave->bone_weight(1), 0.5f);
    kvl::Vector3 position;
    wave->position(position, 0, 0.5f);
    EXPECT_FLOAT_EQ(position.y, 50.0f);
    wave->remove_reference();
}

TEST_F(AnimationManagerTest, ReleasedSetLeavesItsAnimationsWorking) {
    write_project();
    manager().load_definitions("data/anims");
    animation::Animation* walk = manager().animation_set(idstring("villain"))->animation(idstring("walk"));
    manager().release_unused({}, {});
    // The file's last preload went with the set; the animation still samples it.
    ASSERT_NE(cache().record(idstring("anims/villain_walk.blb")), nullptr);
    EXPECT_EQ(cache().record(idstring("anims/villain_walk.blb"))->preload_count, 0);
    kvl::Vector3 position;
    walk->position(position, 0, 1.0f);
    EXPECT_FLOAT_EQ(position.y, 100.0f);
    EXPECT_EQ(walk->name(), idstring("walk"));
    walk->remove_reference();
    EXPECT_EQ(cache().record(idstring("anims/villain_walk.blb")), nullptr);
}

} // namespace
