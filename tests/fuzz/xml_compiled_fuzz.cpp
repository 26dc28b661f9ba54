// Compiled XML (".xmb"). A tree that reads is compiled again, read back and
// compiled once more: the last two compiled forms must be the same bytes.
#include "fuzz_target.h"

#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/utility/xml/xml_document.h"

#include <cstdlib>
#include <string>

namespace {

kvl::Archive archive_over(const void* data, size_t size) {
    auto* store = new kvl::ConstMemoryDataStore(data, static_cast<uint32_t>(size), false);
    return kvl::Archive("d.xmb", store, 0, size, false);
}

std::string compiled_bytes(const kvl::XMLDocument& document) {
    kvl::Archive archive("c.xmb", new kvl::MemoryDataStore, 0, 0, true);
    document.write_compiled(archive);
    std::string bytes(archive.size(), '\0');
    archive.set_position(0, 0);
    archive.checked_read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvl::XMLDocument document;
    document.set_file_name("data/d.xml");
    bool read = false;
    kvl_fuzz::expect_error_or_success({kvl_fuzz::xml_sources, kvl_fuzz::archive_sources}, [&] {
        kvl::Archive archive = archive_over(data, size);
        // The header is read but not trusted: any version goes on to the reader.
        (void)kvl::XMLDocument::compiled_version(archive);
        read = document.read_compiled(archive);
    });
    if (!read)
        return 0;
    const std::string first = compiled_bytes(document);
    kvl::XMLDocument back;
    back.set_file_name("data/d.xml");
    kvl::Archive archive = archive_over(first.data(), first.size());
    if (!back.read_compiled(archive) || compiled_bytes(back) != first)
        std::abort();
    return 0;
}
