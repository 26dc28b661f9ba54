#pragma once
// A temporary folder served as the process-wide file system, with the log
// captured, for tests of linear files.
#include "../files/temp_folder.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/linear/linearfile.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "linear_writer.h"

#include <memory>
#include <string>

namespace kvl_test {

// Reads everything a store holds, in steps of step bytes.
inline std::string read_all(kvl::DataStore* store, uint32_t step = 4096) {
    std::string out(store->size(), '\0');
    uint32_t at = 0;
    while (at < out.size()) {
        const uint32_t n = std::min<uint32_t>(step, static_cast<uint32_t>(out.size()) - at);
        const uint32_t got = store->read(at, out.data() + at, n);
        if (got == 0)
            break;
        at += got;
    }
    out.resize(at);
    return out;
}

// Counts the log lines of a channel that contain a text.
inline int count_lines(const kvl::LogCapture& log, const std::string& channel, const std::string& text) {
    int n = 0;
    for (const auto& line : log.lines())
        n += line.channel == channel && line.text.find(text) != std::string::npos;
    return n;
}

class LinearEnv {
public:
    LinearEnv() : _vfs(std::make_unique<kvl::DiskFileSystem>(folder.path())) {}

    // Reads <name>.lhd of the folder into a descriptor of its own.
    kvl::linearfile::Descriptor& load(const std::string& name = "game") {
        descriptor = std::make_unique<kvl::linearfile::Descriptor>();
        descriptor->_name = name;
        descriptor->_directory = "";
        descriptor->_lock = &lock;
        kvl::linearfile::read_descriptor(*descriptor, arena, name + ".lhd");
        return *descriptor;
    }

    // Opens linear file `index` and records it in the descriptor's table, as the manager does.
    kvl::linearfile::LinearFile& open_linear(uint32_t index, const kvl::linearfile::LinearFileOptions& options) {
        kvl::linearfile::LinearFileReference ref(
            new kvl::linearfile::LinearFile(descriptor.get(), &descriptor->_linear_files[index], options, false));
        descriptor->_loaded[index] = ref;
        return *ref.get();
    }

    TempFolder folder;
    kvl::LogCapture log;
    platform::CriticalSection lock{4000};
    kvl::BlockArena arena{16384};
    std::unique_ptr<kvl::linearfile::Descriptor> descriptor;

private:
    kvl::VirtualFileSystem _vfs;
};

} // namespace kvl_test
