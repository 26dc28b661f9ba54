// Render-template configuration text (outside input). The input is one file,
// "data/t.xml", on an in-memory file system; it is loaded with load_config,
// which rebuilds the database, and then unloaded. Every template found must
// be reachable by its name, and the technique tables may not outgrow the
// technique list.
#include "fuzz_target.h"
#include "memory_filesystem.h"

#include "korvelx/materials/render_template_database.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/script/binding/variant_map.h"

#include <cstdlib>

namespace {

// The reader's own sources (see fuzz_target.h).
constexpr std::string_view template_sources[] = {"materials/render_template"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvl_fuzz::MemoryFileSystem& files = kvl_fuzz::process_files();
    files.clear();
    files.put("data/t.xml", std::string(reinterpret_cast<const char*>(data), size));

    // Both maps present, so the condition texts are all tested.
    static kvl::VariantMap caps = [] {
        kvl::VariantMap map;
        map[kvl::idstring("sm3")] = kvl::Variant(true);
        map[kvl::idstring("level")] = kvl::Variant(int32_t(2));
        return map;
    }();
    static kvl::RenderingEnvironment* environment = [] {
        auto* made = new kvl::RenderingEnvironment(false);
        made->capabilities = &caps;
        (*made->render_settings)[kvl::idstring("mode")] = kvl::Variant("high");
        return made;
    }();
    (void)environment;

    kvl::RenderTemplateDatabase database;
    kvl_fuzz::expect_error_or_success({template_sources, kvl_fuzz::xml_sources}, [&] {
        database.load_config("data/t.xml", 0);
        for (const auto& t : database.templates()) {
            if (database.find(t->name()) != t.get() || t->entries().size() > database.technique_count())
                std::abort();
        }
        database.unload_config("data/t.xml");
        if (!database.templates().empty())
            std::abort();
    });
    return 0;
}
