// Sound banks: loading 200 generated banks of 100 cues each, their XML read
// by the engine beside pugixml reading the same files, and the device's
// sound_index beside std::lower_bound over the same names as sorted strings.
#include "bench_sound_game.h"

#include "openal/banks/sound_bank_list.h"
#include "openal/banks/sound_group.h"
#include "openal/banks/wave_bank_list.h"
#include "openal/device/al_backend.h"
#include "openal/device/device.h"
#include "openal/device/device_info.h"

#include "korvelx/config/database/main_database.h"
#include "korvelx/config/node.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/virtual_filesystem.h"

#include <benchmark/benchmark.h>

#ifdef KVL_BENCH_PUGIXML
#include <pugixml.hpp>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One generated bank: cues of every common kind, each referring to the one
// before it so that look-ups during the load are part of the work.
std::string generated_bank(int bank, int cues) {
    std::string xml = "<soundbank>\n";
    for (int cue = 0; cue < cues; ++cue) {
        const std::string name = "b" + std::to_string(bank) + "_cue" + std::to_string(cue);
        const std::string previous = "b" + std::to_string(bank) + "_cue" + std::to_string(cue > 0 ? cue - 1 : 0);
        xml += "  <sound name=\"" + name + "\" gain=\"-3\" pitch=\"1\" random_gain=\"2\" priority=\"" +
               std::to_string(cue % 7) + "\" zero_distance=\"25\" positioning=\"3d\" category=\"sfx\">\n";
        switch (cue % 4) {
        case 0: xml += "    <silent weight=\"2\"/>\n    <silent monitor=\"false\"/>\n"; break;
        case 1: xml += "    <sound name=\"" + previous + "\"/>\n    <silent/>\n"; break;
        case 2:
            xml += "    <sequence><sound name=\"" + previous + "\"/><wait/><wait time=\"0.5\"/></sequence>\n";
            break;
        default:
            xml += "    <distance_map><sound name=\"" + previous + "\" max_distance=\"10\"/></distance_map>\n";
            break;
        }
        xml += "  </sound>\n";
    }
    return xml + "</soundbank>\n";
}

struct BankBenchGame : bench_sound::SoundBenchGame {
    BankBenchGame() : SoundBenchGame("kvl_bank_bench_") {
        const bool smoke = std::getenv("KVL_BENCH_SMOKE") != nullptr;
        const int banks = smoke ? 10 : 200;
        const int cues = smoke ? 20 : 100;
        fs::create_directories(root / "db/soundbanks");
        for (int bank = 0; bank < banks; ++bank) {
            const std::string name = "bank" + std::to_string(bank);
            const std::string path = "db/soundbanks/" + name + ".xml";
            std::ofstream(root / path) << generated_bank(bank, cues);
            bank_paths.push_back((root / path).string());
            add_entry("soundbank", name, path);
            for (int cue = 0; cue < cues; ++cue)
                cue_names.push_back("b" + std::to_string(bank) + "_cue" + std::to_string(cue));
        }
        open();
    }

    std::vector<std::string> bank_paths;
    std::vector<std::string> cue_names;
};

BankBenchGame& bank_game() {
    static BankBenchGame game;
    return game;
}

void BM_LoadAllSoundBanks(benchmark::State& state) {
    BankBenchGame& game = bank_game();
    openal::WaveBankList waves;
    openal::SoundGroupTable groups;
    for (auto _ : state) {
        openal::SoundBankList banks;
        banks.load_all(openal::SoundBankContext{&waves, &groups});
        if (banks.names().size() != game.cue_names.size()) {
            state.SkipWithError("not every cue loaded");
            return;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(game.cue_names.size()));
}
BENCHMARK(BM_LoadAllSoundBanks)->Unit(benchmark::kMillisecond);

// The XML part alone: each bank's file read into the engine's node tree.
void BM_ReadBankNodes(benchmark::State& state) {
    BankBenchGame& game = bank_game();
    std::vector<const kvl::DatabaseEntry*> entries;
    game.database->find_entries(kvl::idstring("soundbank"), entries, true);
    for (auto _ : state) {
        size_t sounds = 0;
        for (const kvl::DatabaseEntry* entry : entries) {
            kvl::Node node;
            game.database->read_entry_node(*entry, node);
            sounds += node.children().size();
        }
        benchmark::DoNotOptimize(sounds);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(entries.size()));
}
BENCHMARK(BM_ReadBankNodes)->Unit(benchmark::kMillisecond);

#ifdef KVL_BENCH_PUGIXML
// The same files through pugixml, visiting every attribute as the reader does.
void BM_PugixmlBankFiles(benchmark::State& state) {
    BankBenchGame& game = bank_game();
    for (auto _ : state) {
        size_t attributes = 0;
        for (const std::string& path : game.bank_paths) {
            pugi::xml_document document;
            if (!document.load_file(path.c_str())) {
                state.SkipWithError("pugixml could not read a bank");
                return;
            }
            for (pugi::xml_node sound : document.document_element().children())
                for (pugi::xml_attribute attribute : sound.attributes()) attributes += attribute.value()[0] != 0;
        }
        benchmark::DoNotOptimize(attributes);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(game.bank_paths.size()));
}
BENCHMARK(BM_PugixmlBankFiles)->Unit(benchmark::kMillisecond);
#endif

void BM_DeviceSoundIndex(benchmark::State& state) {
    BankBenchGame& game = bank_game();
    if (!game.device) game.device = std::make_unique<openal::Device>();
    if (!game.device->enabled()) {
        state.SkipWithError("no loopback device");
        return;
    }
    std::vector<kvl::idstring> probes;
    for (size_t i = 0; i < game.cue_names.size(); i += 7) probes.push_back(kvl::idstring(game.cue_names[i].c_str()));
    for (auto _ : state) {
        int64_t sum = 0;
        for (kvl::idstring probe : probes) sum += game.device->sound_index(probe);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(probes.size()));
}
BENCHMARK(BM_DeviceSoundIndex);

void BM_LowerBoundSortedStrings(benchmark::State& state) {
    BankBenchGame& game = bank_game();
    std::vector<std::string> sorted = game.cue_names;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> probes;
    for (size_t i = 0; i < game.cue_names.size(); i += 7) probes.push_back(game.cue_names[i]);
    for (auto _ : state) {
        int64_t sum = 0;
        for (const std::string& probe : probes) {
            const auto found = std::lower_bound(sorted.begin(), sorted.end(), probe);
            sum += found != sorted.end() && *found == probe ? found - sorted.begin() : -1;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(probes.size()));
}
BENCHMARK(BM_LowerBoundSortedStrings);

} // namespace
BENCHMARK_MAIN();
