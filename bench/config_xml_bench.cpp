// Parse throughput of the configuration XML reader (into a Node tree) on a
// database index of 50,000 entries and on mixed data files, next to expat and
// pugixml on the same bytes in the same run; and lookups per second of
// interned names through the reader's name cache. The comparison parsers join
// when the build links them (KVL_BENCH_EXPAT, KVL_BENCH_PUGIXML).
#include "korvelx/config/node.h"
#include "korvelx/config/xml_name_cache.h"
#include "korvelx/config/xmlparse.h"

#include <benchmark/benchmark.h>

#if defined(KVL_BENCH_EXPAT)
#include <expat.h>
#endif
#if defined(KVL_BENCH_PUGIXML)
#include <pugixml.hpp>
#endif

#include <string>
#include <vector>

namespace {

// A project database index: one line per entry.
const std::string& index_document() {
    static const std::string text = [] {
        static const char* const types[] = {"unit", "material", "sound", "texture", "effect"};
        std::string out = "<?xml version=\"1.0\"?>\n<index version=\"3\">\n";
        for (int i = 0; i < 50000; ++i) {
            const std::string type = types[i % 5];
            const std::string name = type + "_" + std::to_string(i);
            out += "    <entry type=\"" + type + "\" name=\"" + name + "\" file=\"" + type + "s/" + name + "." + type +
                   "\" revision=\"" + std::to_string(i * 7) + "\"/>\n";
        }
        return out + "</index>\n";
    }();
    return text;
}

// Mixed data files: nested elements, comments, references, CDATA, blank text.
const std::string& mixed_document() {
    static const std::string text = [] {
        std::string out = "<?xml version=\"1.0\"?>\n<!-- settings -->\n<settings>\n";
        for (int i = 0; out.size() < 8u * 1024 * 1024; ++i) {
            const std::string n = std::to_string(i);
            out += "    <unit name=\"crate_" + n + "\" mass=\"12.5\" position=\"1 2 3\" note=\"a &amp; b &lt;c&gt;\">\n";
            out += "        <!-- physics -->\n";
            out += "        <body shape=\"box\" size=\"0.5 0.5 0.5\">\n";
            out += "            <material name=\"wood\" friction=\"0.6\" bounce=\"&#48;.1\"/>\n";
            out += "        </body>\n";
            out += "        <script><![CDATA[if a < b and c > d then spawn(\"" + n + "\") end]]></script>\n";
            out += "    </unit>\n";
        }
        return out + "</settings>\n";
    }();
    return text;
}

void parse_korvelx(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        kvl::Node node;
        kvl::parse_xml_into(node, text);
        benchmark::DoNotOptimize(node.num_children());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ConfigIndex_korvelx(benchmark::State& state) { parse_korvelx(state, index_document()); }
BENCHMARK(BM_ConfigIndex_korvelx)->Unit(benchmark::kMillisecond);
void BM_ConfigMixed_korvelx(benchmark::State& state) { parse_korvelx(state, mixed_document()); }
BENCHMARK(BM_ConfigMixed_korvelx)->Unit(benchmark::kMillisecond);

#if defined(KVL_BENCH_EXPAT)
void parse_expat(benchmark::State& state, const std::string& text) {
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
void BM_ConfigIndex_expat(benchmark::State& state) { parse_expat(state, index_document()); }
BENCHMARK(BM_ConfigIndex_expat)->Unit(benchmark::kMillisecond);
void BM_ConfigMixed_expat(benchmark::State& state) { parse_expat(state, mixed_document()); }
BENCHMARK(BM_ConfigMixed_expat)->Unit(benchmark::kMillisecond);
#endif

#if defined(KVL_BENCH_PUGIXML)
void parse_pugixml(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_buffer(text.data(), text.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
void BM_ConfigIndex_pugixml(benchmark::State& state) { parse_pugixml(state, index_document()); }
BENCHMARK(BM_ConfigIndex_pugixml)->Unit(benchmark::kMillisecond);
void BM_ConfigMixed_pugixml(benchmark::State& state) { parse_pugixml(state, mixed_document()); }
BENCHMARK(BM_ConfigMixed_pugixml)->Unit(benchmark::kMillisecond);
#endif

// Repeated element and attribute names of one document, as the reader meets them.
void BM_NameCacheLookups(benchmark::State& state) {
    std::vector<std::string> names;
    for (int i = 0; i < 60; ++i)
        names.push_back("name_" + std::to_string(i * 37));
    kvl::xmlparse::NameCache cache;
    for (const std::string& name : names)
        cache.intern(name.data(), name.data() + name.size());
    size_t i = 0;
    for (auto _ : state) {
        const std::string& name = names[i++ % names.size()];
        benchmark::DoNotOptimize(cache.intern(name.data(), name.data() + name.size()));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_NameCacheLookups);

} // namespace

BENCHMARK_MAIN();
