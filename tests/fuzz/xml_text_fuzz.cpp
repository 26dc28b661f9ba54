// XML text with macros and includes. The input holds up to four files,
// separated by the byte 0x1e, on an in-memory file system reached through
// the document file opener: "data/a.xml" (the one read), "data/b.xml",
// "data/inc/c.xml" and "d.xml". A tree that reads is also compiled, read
// back and compiled again: both compiled forms must be the same bytes.
#include "fuzz_target.h"

#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/utility/xml/xml_document.h"

#include <cstdlib>
#include <map>
#include <string>

namespace {

std::map<std::string, std::string>& files() {
    static std::map<std::string, std::string> map;
    return map;
}

std::string canonical(const std::string& path) {
    std::string out;
    for (char c : path) {
        c = c == '\\' ? '/' : c;
        if (out.empty() && c == '/')
            continue;
        out.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    }
    return out;
}

kvl::Archive open_in_memory(const std::string& path) {
    const auto found = files().find(canonical(path));
    if (found == files().end())
        return kvl::Archive();
    const std::string& bytes = found->second;
    auto* store = new kvl::ConstMemoryDataStore(bytes.data(), static_cast<uint32_t>(bytes.size()), false);
    return kvl::Archive(path, store, 0, bytes.size(), false);
}

std::string compiled_bytes(const kvl::XMLDocument& document) {
    kvl::Archive archive("c.xmb", new kvl::MemoryDataStore, 0, 0, true);
    document.write_compiled(archive);
    std::string bytes(archive.size(), '\0');
    archive.set_position(0, 0);
    archive.checked_read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
}

void check_compiled_round_trip(const kvl::XMLDocument& document) {
    const std::string first = compiled_bytes(document);
    kvl::XMLDocument back;
    back.set_file_name(document.file_name());
    auto* store = new kvl::ConstMemoryDataStore(first.data(), static_cast<uint32_t>(first.size()), false);
    kvl::Archive archive("c.xmb", store, 0, first.size(), false);
    if (!back.read_compiled(archive) || compiled_bytes(back) != first)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const names[] = {"data/a.xml", "data/b.xml", "data/inc/c.xml", "d.xml"};
    static bool installed = [] {
        kvl::set_xml_file_opener(&open_in_memory);
        return true;
    }();
    (void)installed;

    files().clear();
    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    for (size_t i = 0; i < 4; ++i) {
        const size_t end = i == 3 ? std::string::npos : input.find('\x1e', start);
        files()[names[i]] = input.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }

    kvl::XMLDocument document;
    bool parsed = false;
    kvl_fuzz::expect_error_or_success({kvl_fuzz::xml_sources, kvl_fuzz::archive_sources},
                                      [&] { parsed = document.parse_from_file(names[0], 0); });
    if (parsed)
        check_compiled_round_trip(document);
    return 0;
}
