// Lookups per second of the project database's find by type and name on
// 100,000 entries under a two-property resolution order, next to a
// std::unordered_map keyed by (type, name) over the same names, in one run.
#include "korvelx/config/database/database.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/memory_datastore.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int entry_count = 100000;

struct Names {
    std::vector<kvl::idstring> types;
    std::vector<kvl::idstring> names;
};

const Names& names() {
    static const Names made = [] {
        static const char* const types[] = {"unit", "material", "sound", "texture", "effect"};
        Names out;
        for (int i = 0; i < entry_count; ++i) {
            out.types.emplace_back(types[i % 5]);
            out.names.push_back(kvl::idstring::from_string(std::string(types[i % 5]) + "_" + std::to_string(i)));
        }
        return out;
    }();
    return made;
}

// A database with the order (platform, localization); every fourth entry
// has a win32 variant beside its plain one.
kvl::Database& database() {
    static kvl::Database* const db = [] {
        auto* out = new kvl::Database(false, nullptr, "");
        static const char info[] = "<info><declare_property name=\"platform\" values=\"win32\"/>"
                                   "<declare_property name=\"localization\" values=\"en\"/>"
                                   "<resolution_order property0=\"platform\" property1=\"localization\"/></info>";
        kvl::Archive archive("info.xml", new kvl::ConstMemoryDataStore(info, sizeof info - 1, false), 0,
                             sizeof info - 1, false);
        out->read_info(archive);
        const Names& n = names();
        kvl::KeyValuePairs win32;
        win32.add(kvl::idstring("platform"), kvl::idstring("win32"));
        for (int i = 0; i < entry_count; ++i) {
            const std::string path = n.types[i].to_string() + "/" + n.names[i].to_string() + ".x";
            out->add(kvl::DatabaseEntry(n.types[i], n.names[i], {}, kvl::idstring("x"), path), false, true);
            if (i % 4 == 0)
                out->add(kvl::DatabaseEntry(n.types[i], n.names[i], win32, kvl::idstring("x"), path), false, true);
        }
        out->set_global(kvl::idstring("platform"), kvl::idstring("win32"));
        return out;
    }();
    return *db;
}

struct TypeName {
    kvl::idstring type;
    kvl::idstring name;
    bool operator==(const TypeName& other) const { return type == other.type && name == other.name; }
};
struct TypeNameHash {
    size_t operator()(const TypeName& key) const {
        return std::hash<kvl::idstring>()(key.type) * 31 + std::hash<kvl::idstring>()(key.name);
    }
};

void BM_DatabaseLookup(benchmark::State& state) {
    const kvl::Database& db = database();
    const Names& n = names();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(&db.lookup(n.types[i], n.names[i]));
        i = (i + 7919) % entry_count;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DatabaseLookup);

void BM_UnorderedMapLookup(benchmark::State& state) {
    const Names& n = names();
    static const auto* const map = [&] {
        auto* out = new std::unordered_map<TypeName, kvl::DatabaseEntry, TypeNameHash>();
        for (int i = 0; i < entry_count; ++i)
            out->emplace(TypeName{n.types[i], n.names[i]}, kvl::DatabaseEntry());
        return out;
    }();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(&map->find(TypeName{n.types[i], n.names[i]})->second);
        i = (i + 7919) % entry_count;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnorderedMapLookup);

} // namespace

BENCHMARK_MAIN();
