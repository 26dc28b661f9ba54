// Localizer lookups of 1,000 filed texts, in a shuffled order, beside a
// std::unordered_map of the same identifiers and texts. Both hand back a
// copy of the text, as Localizer::text does; the localizer also takes its
// lock and looks for the calling thread's post-processor (none here).
#include "context/localizer.h"

#include "korvelx/collections/idstring.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace localizer_bench {

constexpr int TEXTS = 1000;

struct Strings {
    std::vector<std::string> ids;
    std::vector<std::string> texts;
    // Indices of ids in lookup order.
    std::vector<size_t> order;
};

const Strings& strings() {
    static const Strings made = [] {
        Strings s;
        for (int i = 0; i < TEXTS; ++i) {
            s.ids.push_back("menu.entry_" + std::to_string(i));
            s.texts.push_back("The text of menu entry number " + std::to_string(i));
        }
        for (size_t i = 0; i < s.ids.size(); ++i)
            s.order.push_back(i);
        std::shuffle(s.order.begin(), s.order.end(), std::mt19937(125));
        return s;
    }();
    return made;
}

// One localizer for the program: it registers itself as the instance.
Localizer& filled_localizer() {
    static Localizer* localizer = [] {
        auto* made = new Localizer();
        const Strings& s = strings();
        for (size_t i = 0; i < s.ids.size(); ++i)
            made->add(kvl::idstring(s.ids[i].c_str()), s.texts[i], kvl::idstring("menu"));
        return made;
    }();
    return *localizer;
}

void lookups_per_second(benchmark::State& state) {
    state.counters["lookups/s"] =
        benchmark::Counter(double(TEXTS) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// Identifiers already interned, as the engine's callers hold them.
void BM_LocalizerText(benchmark::State& state) {
    const Strings& s = strings();
    Localizer& localizer = filled_localizer();
    std::vector<kvl::idstring> ids;
    for (size_t i : s.order)
        ids.emplace_back(s.ids[i].c_str());
    for (auto _ : state) {
        size_t bytes = 0;
        for (const kvl::idstring& id : ids)
            bytes += localizer.text(id).size();
        benchmark::DoNotOptimize(bytes);
    }
    lookups_per_second(state);
}

// Identifiers from strings, as a script hands them over: interned first.
void BM_LocalizerTextFromString(benchmark::State& state) {
    const Strings& s = strings();
    Localizer& localizer = filled_localizer();
    for (auto _ : state) {
        size_t bytes = 0;
        for (size_t i : s.order)
            bytes += localizer.text(kvl::idstring(s.ids[i].c_str())).size();
        benchmark::DoNotOptimize(bytes);
    }
    lookups_per_second(state);
}

void BM_UnorderedMap(benchmark::State& state) {
    const Strings& s = strings();
    std::unordered_map<std::string, std::string> map;
    for (size_t i = 0; i < s.ids.size(); ++i)
        map.emplace(s.ids[i], s.texts[i]);
    for (auto _ : state) {
        size_t bytes = 0;
        for (size_t i : s.order) {
            const auto found = map.find(s.ids[i]);
            const std::string text = found == map.end() ? std::string() : found->second;
            bytes += text.size();
        }
        benchmark::DoNotOptimize(bytes);
    }
    lookups_per_second(state);
}

BENCHMARK(BM_LocalizerText);
BENCHMARK(BM_LocalizerTextFromString);
BENCHMARK(BM_UnorderedMap);

} // namespace localizer_bench

BENCHMARK_MAIN();
