#include "korvelx/utility/layered/bundle_index.h"

#include "korvelx/utility/files/path.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace kvl {

namespace {

// Never equal to a requested path.
const std::string cache_sentinel = std::string("file_name_that_should_never_exist_:\\/$") + '\x01';

constexpr uint32_t read_block = 64 * 1024;

// Little-endian fields of the directory stream, read in blocks from the
// bundle archive. Reading past its end raises std::range_error.
class StreamReader {
public:
    explicit StreamReader(Archive& archive) : _archive(archive) {}

    uint8_t byte() {
        if (_at == _block.size())
            refill();
        return _block[_at++];
    }
    uint32_t u32() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<uint32_t>(byte()) << (8 * i);
        return value;
    }
    uint64_t u64() {
        const uint64_t low = u32();
        return low | (static_cast<uint64_t>(u32()) << 32);
    }
    std::string name() {
        std::string text;
        for (;;) {
            if (_at == _block.size())
                refill();
            const auto begin = _block.begin() + static_cast<std::ptrdiff_t>(_at);
            const auto nul = std::find(begin, _block.end(), uint8_t(0));
            text.append(begin, nul);
            _at = static_cast<size_t>(nul - _block.begin());
            if (nul != _block.end()) {
                ++_at;
                return text;
            }
        }
    }

private:
    void refill() {
        const uint64_t size = _archive.size();
        const uint64_t position = _archive.position();
        if (position >= size)
            throw std::range_error("Bundle " + _archive.name() + " ends inside its directory");
        _block.resize(static_cast<size_t>(std::min<uint64_t>(read_block, size - position)));
        _block.resize(_archive.checked_read(_block.data(), static_cast<uint32_t>(_block.size())));
        if (_block.empty())
            throw std::range_error("Bundle " + _archive.name() + " ends inside its directory");
        _at = 0;
    }

    Archive& _archive;
    std::vector<uint8_t> _block;
    size_t _at = 0;
};

// The tree in depth-first order. Walked with a stack of open directories
// instead of recursion, so that a damaged stream cannot exhaust the call stack.
void read_tree(StreamReader& in, uint32_t version, BundleDirectory& root, const std::string& name) {
    // A null directory swallows the records of a duplicate directory.
    std::vector<BundleDirectory*> open{&root};
    auto add_directory = [&](bool present, const std::string& entry_name) {
        if (open.size() >= BundleIndex::max_depth)
            throw std::runtime_error("Bundle " + name + " has directories nested too deeply");
        BundleDirectory* current = open.back();
        BundleDirectory* added = nullptr;
        if (current) {
            auto [it, inserted] = current->entries.try_emplace(entry_name);
            if (inserted) {
                it->second.directory = std::make_unique<BundleDirectory>();
                it->second.present = present;
                added = it->second.directory.get();
            }
        }
        open.push_back(added);
    };
    auto add_file = [&](uint64_t offset, uint32_t size, bool present, const std::string& entry_name) {
        if (BundleDirectory* current = open.back()) {
            auto [it, inserted] = current->entries.try_emplace(entry_name);
            if (inserted) {
                it->second.present = present;
                it->second.offset = offset;
                it->second.size = size;
            }
        }
    };

    while (!open.empty()) {
        if (version == 2) {
            switch (in.byte()) {
            case 1: {
                const bool present = in.byte() != 0;
                add_directory(present, in.name());
                break;
            }
            case 2: {
                const uint64_t offset = in.u64();
                const uint32_t size = in.u32();
                const bool present = in.byte() != 0;
                add_file(offset, size, present, in.name());
                break;
            }
            case 3:
                open.pop_back();
                break;
            default:
                break; // unknown tags are skipped a byte at a time
            }
        } else {
            const int32_t code = static_cast<int32_t>(in.u32());
            if (code == -2) {
                open.pop_back();
            } else if (code == -1) {
                const bool present = in.byte() != 0;
                add_directory(present, in.name());
            } else {
                const uint32_t size = in.u32();
                const bool present = in.byte() != 0;
                add_file(static_cast<uint32_t>(code), size, present, in.name());
            }
        }
    }
}

} // namespace

BundleIndex::BundleIndex() : _cache_key(cache_sentinel) {}

void BundleIndex::clear_cache() {
    platform::ScopedLock hold(_cache_lock);
    _cache_key = cache_sentinel;
    _cache_entry = nullptr;
}

void BundleIndex::reset() {
    clear_cache();
    _root.entries.clear();
    std::fill(std::begin(_header), std::end(_header), 0u);
    _archive.close();
    _archive = Archive();
}

void BundleIndex::read(const Archive& archive) {
    reset();
    _archive = archive;
    try {
        Archive stream = archive;
        stream.set_position(0, 0);
        StreamReader in(stream);
        for (uint32_t& word : _header)
            word = in.u32();
        if (version() == 1 || version() == 2)
            read_tree(in, version(), _root, archive.name());
    } catch (...) {
        reset();
        throw;
    }
}

const BundleEntry* BundleIndex::lookup(const std::string& path) {
    platform::ScopedLock hold(_cache_lock);
    if (path == _cache_key)
        return _cache_entry;

    const std::string canonical = normalize_path(path, false, false);
    const BundleDirectory* directory = &_root;
    const BundleEntry* answer = nullptr;
    size_t start = 0;
    while (!canonical.empty()) {
        const size_t end = std::min(canonical.find('\\', start), canonical.size());
        auto it = directory->entries.find(canonical.substr(start, end - start));
        if (it == directory->entries.end())
            break;
        const BundleEntry& entry = it->second;
        if (end == canonical.size() || !entry.present) {
            // The last component, or a deletion mark that removes everything below it.
            answer = &entry;
            break;
        }
        if (!entry.directory)
            break; // a file cannot hold anything
        directory = entry.directory.get();
        start = end + 1;
    }
    _cache_key = path;
    _cache_entry = answer;
    return answer;
}

} // namespace kvl
