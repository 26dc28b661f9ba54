#pragma once
// The directory of a ".bundle" file: the header's four words and the tree of
// entries read from the directory stream, with a one-entry lookup cache.
// A bundle comes from outside: a truncated or damaged directory stream fails
// with an exception (std::range_error for reads past the end,
// std::runtime_error for damage), never a crash.
#include "korvelx/utility/files/archive.h"
#include "platform/threads/critical_section.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace kvl {

struct BundleDirectory;

struct BundleEntry {
    std::unique_ptr<BundleDirectory> directory; // a directory's own entries; none for a file
    bool present = false;                      // false: a deletion mark
    uint64_t offset = 0;                       // from the start of the bundle file
    uint32_t size = 0;
};

struct BundleDirectory {
    std::map<std::string, BundleEntry> entries;
};

class BundleIndex {
public:
    // Deeper directory trees are taken for damage. It also keeps the
    // recursive teardown of the tree shallow.
    static constexpr uint32_t max_depth = 256;

    BundleIndex();

    // Empty tree, cache cleared, archive closed.
    void reset();
    // Reads the header and the directory stream from the start of archive,
    // which becomes the bundle archive. On failure the index is left empty.
    void read(const Archive& archive);
    // The entry that path names (present or a deletion mark; a removed
    // folder answers for every path below it), or null. Safe to call from
    // several threads at once; the entry stays valid until the next read or reset.
    const BundleEntry* lookup(const std::string& path);

    const BundleDirectory& root() const { return _root; }
    const Archive& archive() const { return _archive; }
    uint32_t header(int word) const { return _header[word]; }
    uint32_t version() const { return _header[1]; }

private:
    void clear_cache();

    Archive _archive;
    uint32_t _header[4] = {};
    BundleDirectory _root;

    // Lookups come from the main thread and the file streamer alike.
    platform::CriticalSection _cache_lock{4000};
    std::string _cache_key;
    const BundleEntry* _cache_entry = nullptr;
};

} // namespace kvl
