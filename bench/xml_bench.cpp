// Text-parse throughput of the engine's XML reader on a 10 MB document next
// to expat and pugixml in the same run, and read throughput of its compiled
// form. The comparison parsers join when the build links them
// (KVL_BENCH_EXPAT, KVL_BENCH_PUGIXML).
#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/utility/xml/xml_document.h"

#include <benchmark/benchmark.h>

#if defined(KVL_BENCH_EXPAT)
#include <expat.h>
#endif
#if defined(KVL_BENCH_PUGIXML)
#include <pugixml.hpp>
#endif

#include <string>

namespace {

// Settings-like data: nested elements with parameters, text, entities and comments.
const std::string& document() {
    static const std::string text = [] {
        std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<units>\n";
        for (int i = 0; out.size() < 10u * 1024 * 1024; ++i) {
            out += "  <unit name=\"crate_" + std::to_string(i) + "\" mass=\"12.5\" position=\"1 2 3\">\n";
            out += "    <!-- physics -->\n    <body shape=\"box\" size=\"0.5 0.5 0.5\" material='wood'/>\n";
            out += "    <description>A wooden crate &amp; its lid, number " + std::to_string(i) +
                   "</description>\n  </unit>\n";
        }
        return out + "</units>\n";
    }();
    return text;
}

kvl::Archive archive_over(const std::string& bytes) {
    auto* store = new kvl::ConstMemoryDataStore(bytes.data(), static_cast<uint32_t>(bytes.size()), false);
    return kvl::Archive("bench.xml", store, 0, bytes.size(), false);
}

void BM_XmlTextParse_korvelx(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        kvl::Archive archive = archive_over(text);
        kvl::XMLDocument doc;
        benchmark::DoNotOptimize(doc.parse(archive));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_XmlTextParse_korvelx)->Unit(benchmark::kMillisecond);

void BM_XmbRead_korvelx(benchmark::State& state) {
    kvl::Archive source = archive_over(document());
    kvl::XMLDocument doc;
    doc.parse(source);
    kvl::Archive compiled("bench.xmb", new kvl::MemoryDataStore, 0, 0, true);
    doc.write_compiled(compiled);
    std::string bytes(compiled.size(), '\0');
    compiled.set_position(0, 0);
    compiled.checked_read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    for (auto _ : state) {
        kvl::Archive archive = archive_over(bytes);
        kvl::XMLDocument back;
        benchmark::DoNotOptimize(back.read_compiled(archive));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_XmbRead_korvelx)->Unit(benchmark::kMillisecond);

#if defined(KVL_BENCH_EXPAT)
void BM_XmlTextParse_expat(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        XML_Parser parser = XML_ParserCreate(nullptr);
        size_t elements = 0;
        XML_SetUserData(parser, &elements);
        XML_SetStartElementHandler(parser, [](void* data, const XML_Char*, const XML_Char**) {
            ++*static_cast<size_t*>(data);
        });
        benchmark::DoNotOptimize(XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1));
        XML_ParserFree(parser);
        benchmark::DoNotOptimize(elements);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_XmlTextParse_expat)->Unit(benchmark::kMillisecond);
#endif

#if defined(KVL_BENCH_PUGIXML)
void BM_XmlTextParse_pugixml(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_buffer(text.data(), text.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_XmlTextParse_pugixml)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
