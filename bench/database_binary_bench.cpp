// Loading the binary database index of 100,000 entries (with its info file,
// as the start-up does) next to only reading the same file into memory, in
// ms, in one run.
#include "korvelx/config/database/database.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/memory_datastore.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

namespace {

constexpr int entry_count = 100000;

const char info_text[] = "<info name=\"bench\"><declare_property name=\"platform\" values=\"win32\"/>"
                         "<declare_property name=\"localization\" values=\"en\"/>"
                         "<resolution_order property0=\"platform\" property1=\"localization\"/></info>";

kvl::Archive info_archive() {
    return kvl::Archive("info.xml", new kvl::ConstMemoryDataStore(info_text, sizeof info_text - 1, false), 0,
                        sizeof info_text - 1, false);
}

// A folder holding "index.bin": 100,000 entries of five types, every fourth
// with a win32 variant, every tenth with an explicit path.
struct IndexFile {
    IndexFile() {
        folder = std::filesystem::temp_directory_path() /
                 ("kvl_database_binary_bench_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder);
        files = std::make_unique<kvl::DiskFileSystem>(folder.string() + "/");

        kvl::Database db(false, files.get(), "");
        kvl::Archive info = info_archive();
        db.read_info(info);
        static const char* const types[] = {"unit", "material", "sound", "texture", "effect"};
        kvl::KeyValuePairs win32;
        win32.add(kvl::idstring("platform"), kvl::idstring("win32"));
        for (int i = 0; i < entry_count; ++i) {
            const kvl::idstring type(types[i % 5]);
            const kvl::idstring name = kvl::idstring::from_string(type.to_string() + "_" + std::to_string(i));
            const std::string path = i % 10 == 0 ? "custom/" + name.to_string() + ".x"
                                                 : type.to_string() + "/" + name.to_string() + ".x";
            db.add(kvl::DatabaseEntry(type, name, {}, kvl::idstring("x"), path), false, true);
            if (i % 4 == 0)
                db.add(kvl::DatabaseEntry(type, name, win32, kvl::idstring("x"), path), false, true);
        }
        kvl::Archive out = files->open("index.bin", "w", "", 0);
        db.save_binary(out);
        out.close();
    }
    ~IndexFile() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::filesystem::path folder;
    std::unique_ptr<kvl::DiskFileSystem> files;
};

IndexFile& index_file() {
    static IndexFile file;
    return file;
}

void BM_DatabaseLoadBinary(benchmark::State& state) {
    IndexFile& file = index_file();
    for (auto _ : state) {
        auto db = std::make_unique<kvl::Database>(false, file.files.get(), "");
        db->set_readonly(true);
        kvl::Archive info = info_archive();
        kvl::Archive index = file.files->open("index.bin", "r", "", 0);
        db->load_binary(info, index);
        benchmark::DoNotOptimize(db->key_index().size());
        // The load is measured, not the database's end.
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DatabaseLoadBinary)->Unit(benchmark::kMillisecond);

void BM_ReadIndexFileIntoMemory(benchmark::State& state) {
    IndexFile& file = index_file();
    for (auto _ : state) {
        kvl::Archive index = file.files->open("index.bin", "r", "", 0);
        std::string bytes(static_cast<size_t>(index.size()), '\0');
        index.checked_read(bytes.data(), static_cast<uint32_t>(bytes.size()));
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_ReadIndexFileIntoMemory)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
