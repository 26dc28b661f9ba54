// The effects thread under load: many frames of random spawns into both sets,
// requests of every harmless kind, forced reloads and unloads, read back
// while the thread works. Run under ThreadSanitizer, where the hand-over
// without locks shows any data the two threads share unguarded.
#include "effect_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace effects_tng::effect_test {
namespace {

const char* const short_lived =
    R"(<effect><use name="long"/>)"
    R"(<atom name="s" lifetime="0.5" random_start_time="true" min_start_time="0" max_start_time="0.2" min_size="2" max_size="6">)"
    R"(<initializerstack><boxrandomposition min="0 0 0" max="1 1 1" relative="effect"/></initializerstack>)"
    R"(<simulatorstack><test_state name="life"/></simulatorstack>)"
    R"(<visualizerstack><test_reader/></visualizerstack></atom></effect>)";
const char* const long_lived =
    R"(<effect><use name="short"/>)"
    R"(<atom name="l" lifetime="3" min_size="1" max_size="4">)"
    R"(<initializerstack><boxrandomposition min="0 0 0" max="1 1 1" relative="effect"/></initializerstack>)"
    R"(<simulatorstack><test_plain/></simulatorstack>)"
    R"(<visualizerstack><test_reader/></visualizerstack></atom></effect>)";

TEST(EffectThreads, TenThousandFramesOfRandomSpawnsRequestsAndReloads) {
    ThreadManagerScope threads;
    auto manager = make_manager(true);
    kvl::Timer timer;
    manager->set_timer(&timer);
    const kvl::idstring names[] = {kvl::idstring("short"), kvl::idstring("long")};
    // Each uses the other: a cycle, loaded and spawned once per definition.
    EffectDatabase db(std::map<std::string, std::string>{{"short", short_lived}, {"long", long_lived}});
    ASSERT_TRUE(db.loaded);
    auto load_both = [&](bool force) {
        manager->load_effect(names[0], force);
        manager->load_effect(names[1], force);
    };
    load_both(false);
    std::mt19937 random(172);
    std::vector<int32_t> ids;
    int open_scopes = 0;
    size_t errors = 0;
    size_t spawned = 0;
    size_t most_atoms = 0;
    for (int frame = 0; frame < 10000; ++frame) {
        const int spawns = static_cast<int>(random() % 3);
        for (int i = 0; i < spawns; ++i) {
            const int32_t id = manager->spawn(names[random() % 2], {1.0f, 2.0f, 3.0f}, kvl::GQuat(), {}, nullptr,
                                              static_cast<float>(random() % 100) / 100.0f, random() % 4 == 0);
            ids.push_back(id);
            spawned += id >= 0;
        }
        // The main thread reads the alive tables while the effects thread
        // fills the other ones.
        for (int i = 0; i < 4 && !ids.empty(); ++i)
            (void)manager->alive(ids[random() % ids.size()]);
        if (!ids.empty()) {
            Request r;
            r.id = ids[random() % ids.size()];
            switch (random() % 7) {
            case 0:
                r.kind = Request::MOVE_ROTATE;
                r.position = {static_cast<float>(frame), 0.0f, 0.0f, 0.0f};
                break;
            case 1:
                r.kind = Request::KILL;
                break;
            case 2:
                r.kind = Request::FADE_KILL;
                break;
            case 3:
                r.kind = Request::SET_FROZEN;
                r.flag = static_cast<uint8_t>(random() % 2);
                break;
            case 4:
                r.kind = Request::SET_SIMULATOR_VAR_ALL;
                r.simulator_name = kvl::idstring("life");
                r.variable_name = kvl::idstring("count");
                r.value_type = VALUE_INT;
                r.int_value = frame;
                break;
            case 5:
                r.kind = open_scopes < 5 ? Request::PUSH_FREEZE_SCOPE : Request::POP_FREEZE_SCOPE;
                open_scopes += open_scopes < 5 ? 1 : -5;
                if (r.kind == Request::POP_FREEZE_SCOPE) {
                    for (int k = 0; k < 4; ++k)
                        manager->post(r);
                }
                break;
            default:
                r.kind = Request::SET_REMAINING_LIFETIME;
                r.seconds = 0.3f;
                break;
            }
            manager->post(r);
        }
        if (frame % 997 == 0)
            load_both(true);
        if (frame % 4999 == 4998) {
            manager->unload_effects({});
            load_both(false);
        }
        errors += run_frame(*manager, timer, frame % 50 == 0 ? 0.0f : 1.0f / 60.0f).size();
        if (frame % 1000 == 500) {
            manager->wait_for_effects_thread();
            most_atoms = std::max(most_atoms, manager->set(0).atom_table().size() + manager->set(1).atom_table().size());
        }
        if (ids.size() > 256)
            ids.erase(ids.begin(), ids.begin() + 128);
    }
    EXPECT_EQ(errors, 0u);
    EXPECT_GT(spawned, 5000u);
    manager->wait_for_effects_thread();
    EXPECT_GT(most_atoms, 10u);
    // Every atom the tables hold is filed under its own id.
    for (int set = 0; set < 2; ++set)
        for (const auto& atom : manager->set(set).atom_table().atoms()) {
            const std::vector<Atom*>* same = manager->set(set).atom_table().find(atom->id);
            ASSERT_NE(same, nullptr);
            EXPECT_NE(std::find(same->begin(), same->end(), atom.get()), same->end());
        }
}

} // namespace
} // namespace effects_tng::effect_test
