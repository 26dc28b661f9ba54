// Reading a state machine of 300 states made from templates ($unit/walk
// style names, transitions, groups and redirects) beside parsing the same
// XML text alone, in one run; items are states.
#include "animation/statemachine/state_machine.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

constexpr int state_machine_bench_units = 30;
constexpr int state_machine_bench_moves = 10;

std::string state_machine_bench_xml() {
    std::string xml = R"(<state_machine name="crowd" timebase="frames"><constant name="fast" value="6"/>
        <segment name="base"/><segment name="upper"/><default state="u0/m0"/>
        <state name="$unit" type="template_state"><default time="3" blend="fast"/>
            <to_group name="combat" time="6"/><to_group name="combat/sword" time="exit"/>
            <from_group name="combat" blend="fast"/></state>
        <state name="$unit/$move" type="template_state"><to name="$unit/idle" time="15" redirect="$unit/rest"/>
            <to name="$unit/idle"/><from name="$unit/idle" blend="3"/><exit name="$unit/idle" weight="2"/></state>)";
    for (int u = 0; u < state_machine_bench_units; ++u)
        for (int m = 0; m < state_machine_bench_moves; ++m) {
            const std::string name = "u" + std::to_string(u) + "/m" + std::to_string(m);
            xml += "<state name=\"" + name + "\" type=\"loop\" segments=\"base upper\"><anim name=\"a" +
                   std::to_string(m) + "\"/><to name=\"u" + std::to_string(u) + "/m" +
                   std::to_string((m + 1) % state_machine_bench_moves) + "\" time=\"fast\" ready=\"3\"/></state>";
        }
    return xml + "</state_machine>";
}

void BM_StateMachineLoad(benchmark::State& state) {
    const std::string xml = state_machine_bench_xml();
    for (auto _ : state) {
        kvl::Node node;
        kvl::parse_xml_into(node, xml);
        auto machine = std::make_unique<animation::StateMachine>();
        machine->load(node);
        benchmark::DoNotOptimize(machine->states().size());
    }
    state.SetItemsProcessed(state.iterations() * state_machine_bench_units * state_machine_bench_moves);
}
BENCHMARK(BM_StateMachineLoad);

void BM_StateMachineXmlParseOnly(benchmark::State& state) {
    const std::string xml = state_machine_bench_xml();
    for (auto _ : state) {
        kvl::Node node;
        kvl::parse_xml_into(node, xml);
        benchmark::DoNotOptimize(node.num_children());
    }
    state.SetItemsProcessed(state.iterations() * state_machine_bench_units * state_machine_bench_moves);
}
BENCHMARK(BM_StateMachineXmlParseOnly);

} // namespace

BENCHMARK_MAIN();
