// The context file ("context.xml") and the version file it names. The input
// holds both, separated by the byte 0x1e, on the process-wide memory file
// system; the context file is read as the application context reads it.
#include "fuzz_target.h"
#include "memory_filesystem.h"

#include "context/context_file.h"

#include "korvelx/utility/xml/xml_document.h"

#include <string>
#include <vector>

namespace {

// The reader's own sources (see fuzz_target.h).
constexpr std::string_view context_sources[] = {"context/context_file.cpp"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> pieces = kvl_fuzz::split_files(data, size, 2);
    kvl_fuzz::MemoryFileSystem& files = kvl_fuzz::process_files();
    files.clear();
    files.put("context.xml", pieces[0]);
    if (pieces.size() > 1)
        files.put("version.xml", pieces[1]);

    kvl_fuzz::expect_error_or_success({context_sources, kvl_fuzz::xml_sources}, [&] {
        kvl::XMLDocument document;
        if (!document.parse_from_file("context.xml", 0))
            return;
        ContextSettings settings;
        read_context_elements(settings, document, ContextFileRun{size % 2 == 0});
    });
    std::string branch, revision;
    kvl_fuzz::expect_error_or_success({context_sources, kvl_fuzz::xml_sources},
                                      [&] { (void)read_version_file("version", branch, revision); });
    return 0;
}
