// The fixture machine of tests/data/statemachine, loaded through the
// animation manager by a "character" entry and by a database entry, by
// either parser, walked into text and compared with the hand-written
// golden text beside it.
#include "animation/definitions/animation_manager.h"

#include "../../context/context_fixture.h"
#include "machine_xml.h"

#include "korvelx/config/database/database_entry.h"
#include "korvelx/config/database/main_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

namespace {

using animation::State;
using animation::StateMachine;
using animation::TransitionData;
using kvl::idstring;

std::string golden_number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

std::string golden_list(const std::vector<idstring>& names, const char* separator = " ") {
    return names.empty() ? "-" : kvl::join_idstrings(names, separator);
}

std::string golden_indices(const std::vector<int32_t>& indices) {
    std::string out;
    for (int32_t index : indices)
        out += (out.empty() ? "" : " ") + std::to_string(index);
    return out.empty() ? "-" : out;
}

void golden_record(std::ostream& out, const TransitionData& data) {
    out << "time " << golden_number(data.time) << " ready " << golden_number(data.ready) << " ready_end "
        << golden_number(data.ready_end) << " blend_out " << golden_number(data.blend_out);
    if (data.blocked)
        out << " blocked";
    if (data.time_at_exit)
        out << " at_exit";
    if (!data.time_trigger.empty())
        out << " time_trigger " << data.time_trigger;
    if (!data.ready_trigger.empty())
        out << " ready_trigger " << data.ready_trigger;
    if (!data.ready_end_trigger.empty())
        out << " ready_end_trigger " << data.ready_end_trigger;
    out << "\n";
    for (const animation::RedirectData& redirect : data.redirects) {
        out << "    redirect sync " << redirect.sync_type << " to "
            << (redirect.redirect.empty() ? std::string("-") : redirect.redirect.to_string());
        for (const animation::BeatRedirect& beat : redirect.beat_redirects)
            out << " on " << beat.on << " to " << beat.redirect;
        out << "\n";
    }
}

template <class D, class Print>
void golden_groups(std::ostream& out, const typename animation::Directory<D>::Node& node,
                   std::vector<idstring>& path, const char* label, Print print) {
    out << "  " << label << " " << (path.empty() ? std::string("/") : kvl::join_idstrings(path, "/")) << " ";
    print(node.value);
    for (const auto& child : node.children) {
        path.push_back(child.token);
        golden_groups<D>(out, child, path, label, print);
        path.pop_back();
    }
}

void golden_kind(std::ostream& out, StateMachine& machine, const State& state) {
    kvl::Expression& environment = machine.environment();
    if (const auto* single = dynamic_cast<const animation::SingleState*>(&state)) {
        out << "  kind single\n";
        for (const auto& animation : single->animations())
            out << "  anim " << animation.name << " " << golden_number(animation.weight) << "\n";
    } else if (const auto* offset = dynamic_cast<const animation::OffsetState*>(&state)) {
        out << "  kind offset modifier " << offset->offset_modifier() << "\n";
        for (const auto& animation : offset->animations())
            out << "  anim " << animation.name << " " << golden_number(animation.weight) << "\n";
    } else if (const auto* empty = dynamic_cast<const animation::EmptyState*>(&state)) {
        out << "  kind empty length " << golden_number(empty->length()) << "\n";
    } else if (const auto* snapshot = dynamic_cast<const animation::SnapshotState*>(&state)) {
        out << "  kind snapshot length " << golden_number(snapshot->length()) << "\n";
    } else if (const auto* mix = dynamic_cast<const animation::MixState*>(&state)) {
        out << "  kind mix count " << mix->animation_count() << " speed_variable "
            << (mix->speed_variable() == environment.has_variable("speed") ? "speed" : "?") << "\n";
        for (size_t i = 0; i < mix->animation_names().size(); ++i)
            out << "  anim " << mix->animation_names()[i] << " weight "
                << golden_number(environment.evaluate(mix->weights()[i])) << "\n";
    } else if (const auto* blend = dynamic_cast<const animation::TimeBlendState*>(&state)) {
        out << "  kind timeblend length " << golden_number(blend->length()) << "\n";
        for (size_t i = 0; i < blend->animation_names().size(); ++i)
            out << "  anim " << blend->animation_names()[i] << " weight "
                << golden_number(environment.evaluate(blend->weights()[i])) << " time "
                << golden_number(environment.evaluate(blend->times()[i])) << "\n";
    } else if (const auto* sequence = dynamic_cast<const animation::SequenceState*>(&state)) {
        out << "  kind sequence length " << golden_number(sequence->length()) << "\n";
        for (const animation::SequenceEntry& entry : sequence->entries())
            out << "  entry at " << golden_number(entry.at) << " anim " << entry.animation << " from "
                << golden_number(entry.from) << " to " << golden_number(entry.to) << " time "
                << golden_number(entry.time) << "\n";
    } else {
        out << "  kind template\n";
    }
}

void golden_state(std::ostream& out, StateMachine& machine, const State& state) {
    kvl::Expression& environment = machine.environment();
    out << "  type " << state.type() << " loop " << state.loop() << " group " << golden_list(state.group(), "/")
        << "\n";
    out << "  segments " << golden_indices(state.segments()) << " muted " << golden_indices(state.muted_segments())
        << "\n";
    out << "  speed " << golden_number(environment.evaluate(state.speed())) << " exits " << golden_list(state.exits())
        << "\n";
    for (const animation::StateParam& param : state.params())
        out << "  param " << golden_number(param.value) << "\n";
    for (const auto* list : {&state.modifiers_on(), &state.modifiers_off()})
        for (const animation::ModifierSetting& setting : *list) {
            out << "  " << (list == &state.modifiers_on() ? "modifier_on " : "modifier_off ") << setting.name;
            if (setting.blend_given)
                out << " blend " << golden_number(setting.blend);
            if (setting.blend_out_given)
                out << " blend_out " << golden_number(setting.blend_out);
            out << "\n";
        }
    out << "  keys " << state.keys().keys_node().num_children() << "\n";
    golden_kind(out, machine, state);

    const animation::TransitionTable& table = state.transitions();
    out << "  default_blend " << golden_number(table.default_blend()) << "\n  default ";
    golden_record(out, table.default_transition());
    std::vector<idstring> path;
    golden_groups<TransitionData>(out, table.to_groups().root(), path, "to_group",
                                  [&out](const TransitionData& data) { golden_record(out, data); });
    golden_groups<float>(out, table.from_groups().root(), path, "from_group",
                         [&out](float blend) { out << golden_number(blend) << "\n"; });
    for (idstring target : table.target_names()) {
        out << "  to " << target << " ";
        golden_record(out, *table.find_target(target));
    }
    std::vector<idstring> sources;
    for (const animation::TransitionTable* t = &table; t != nullptr; t = t->template_table())
        for (const auto& source : t->sources())
            if (std::find(sources.begin(), sources.end(), source.first) == sources.end())
                sources.push_back(source.first);
    for (idstring source : sources)
        out << "  from " << source << " " << golden_number(*table.find_source(source)) << "\n";
}

std::string golden_walk(StateMachine& machine) {
    std::ostringstream out;
    out << "machine " << machine.name() << "\n";
    out << "time_scale " << golden_number(machine.time_scale()) << " relative " << machine.relative_times() << "\n";
    for (size_t i = 0; i < machine.segments().size(); ++i)
        out << "segment " << machine.segments()[i] << " " << machine.segment_parents()[i] << "\n";
    for (idstring name : machine.default_states())
        out << "default " << name << "\n";
    std::map<idstring, float, kvl::IdstringTextLess> constants(machine.constants().begin(),
                                                               machine.constants().end());
    for (const auto& [name, value] : constants)
        out << "constant " << name << " " << golden_number(value) << "\n";
    for (const animation::StateMachineGlobal& global : machine.globals())
        out << "global " << golden_number(global.value) << "\n";
    out << "names " << golden_list(machine.names()) << "\n";
    for (const auto& state : machine.template_states()) {
        out << "template " << state->name() << "\n";
        golden_state(out, machine, *state);
    }
    std::map<idstring, const State*, kvl::IdstringTextLess> states;
    for (const auto& [name, state] : machine.states())
        states[name] = state.get();
    for (const auto& [name, state] : states) {
        out << "state " << name << "\n";
        golden_state(out, machine, *state);
    }
    return out.str();
}

std::string golden_file(const std::string& name) {
    std::ifstream in(std::string(KVL_TEST_DATA_DIR) + "/statemachine/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class StateMachineGolden : public kvl_test::ContextTest, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override {
        delete kvl::Singleton<animation::AnimationManager>::instance();
        database.reset();
        ContextTest::TearDown();
    }
    std::unique_ptr<kvl::MainDatabase> database;
};

TEST_P(StateMachineGolden, FixtureMachineByCharacterAndDatabase) {
    write_context(std::string("<animations use_new_parser=\"") + (GetParam() ? "true" : "false") + "\"/>");
    std::string machine_file = golden_file("hero_machine.xml");
    write_start("data/machines.xml", golden_file("machines.xml"));
    write_start("data/hero_machine.xml", machine_file);
    write_start("data/hero_extra.xml", golden_file("hero_extra.xml"));
    write_start("db/hero_db_states.xml", golden_file("hero_db_states.xml"));
    machine_file.replace(machine_file.find("name=\"hero\""), 11, "name=\"villain\"");
    write_start("db/villain.xml", machine_file);
    make_context();
    database = std::make_unique<kvl::MainDatabase>(false, kvl::VirtualFileSystem::instance(), "");
    for (const auto& [type, name, path] : {std::tuple<const char*, const char*, const char*>{
                                               "animation_states", "hero_db_states", "db/hero_db_states.xml"},
                                           {"animation_state_machine", "villain", "db/villain.xml"}})
        database->add(kvl::DatabaseEntry(idstring(type), idstring(name), {}, idstring("xml"), path), false, true);

    kvl::LogCapture log;
    animation::AnimationManager& manager = *animation::AnimationManager::instance();
    manager.load_state_machines("data/machines.xml");
    StateMachine* hero = manager.state_machine(idstring("hero"));
    ASSERT_NE(hero, nullptr);
    StateMachine* villain = manager.state_machine(idstring("villain"));
    ASSERT_NE(villain, nullptr);
    EXPECT_EQ(statemachine_test::channel_lines(log, "ERR"), std::vector<std::string>{});

    const std::string golden = golden_file("hero_machine.golden");
    EXPECT_EQ(golden_walk(*hero), golden);
    std::string villain_golden = golden;
    villain_golden.replace(0, std::string("machine hero").size(), "machine villain");
    EXPECT_EQ(golden_walk(*villain), villain_golden);

    // A machine named only by a "character" entry goes when no unit uses it.
    manager.release_unused({}, {idstring("villain")});
    EXPECT_EQ(manager.state_machine_count(), 1u);
    EXPECT_EQ(manager.state_machine(idstring("villain")), villain);
}

INSTANTIATE_TEST_SUITE_P(Parsers, StateMachineGolden, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "New" : "Compiled"; });

} // namespace
