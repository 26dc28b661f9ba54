// ".bundle" files (versions 1 and 2): the bytes become a bundle on the
// process-wide file system, mounted as a bundle file system. A bundle that
// opens is walked: every folder listed, every file opened and read whole.
#include "fuzz_target.h"
#include "memory_filesystem.h"

#include "korvelx/utility/layered/bundle_filesystem.h"

#include <string>
#include <vector>

namespace {

// The reader's own sources (see fuzz_target.h).
constexpr std::string_view bundle_sources[] = {"utility/bundle_"};

void walk(kvl::BundleFileSystem& bundle, const std::string& folder, int depth) {
    std::vector<std::string> names;
    bundle.list(names, folder, false);
    for (const std::string& name : names) {
        const std::string path = folder.empty() ? name : folder + "/" + name;
        kvl_fuzz::expect_error_or_success({bundle_sources, kvl_fuzz::archive_sources}, [&] {
            (void)bundle.missing(path);
            uint64_t offset = 0;
            int32_t size = 0;
            (void)bundle.system_path(path, &offset, &size);
            kvl::Archive file = bundle.open(path, "r", "", 0);
            if (!kvl::is_valid_archive(file))
                return;
            std::string bytes(static_cast<size_t>(file.size()), '\0');
            if (!bytes.empty())
                file.checked_read(bytes.data(), static_cast<uint32_t>(bytes.size()));
        });
    }
    if (depth == 0)
        return;
    names.clear();
    bundle.list(names, folder, true);
    for (const std::string& name : names)
        if (name.empty() || name.back() != '~')
            walk(bundle, folder.empty() ? name : folder + "/" + name, depth - 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvl_fuzz::MemoryFileSystem& files = kvl_fuzz::process_files();
    files.clear();
    files.put("game.bundle", std::string(reinterpret_cast<const char*>(data), size));
    kvl::BundleFileSystem bundle(&files);
    bool opened = false;
    kvl_fuzz::expect_error_or_success({bundle_sources, kvl_fuzz::archive_sources},
                                      [&] { opened = bundle.open_bundle("game.bundle"); });
    if (opened) {
        walk(bundle, "", 8);
        (void)bundle.exists("a/b/c.txt");
        (void)bundle.is_directory("a");
    }
    return 0;
}
