#pragma once
// Test-only writer of linear files: a descriptor (".lhd") and its block files
// (".fcl"). The engine only reads these; the data compiler writes them.
// The raw tables are open to the tests so that damaged descriptors can be made.
#include "korvelx/utility/linear/compression.h"
#include "korvelx/utility/files/path.h"

#include "../support/record_bytes.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kvl_test {

struct RawDescriptor {
    struct Entry {
        uint32_t directory, name, size, home;
    };
    struct Linear {
        uint32_t name;
        std::vector<uint32_t> members, positions;
    };
    struct Directory {
        uint32_t directory;
        std::vector<uint32_t> members;
    };
    std::vector<std::string> strings;
    std::vector<Entry> entries;
    std::vector<Linear> linear_files;
    std::vector<Directory> directories;
    // Counts written instead of the tables' own, to damage a descriptor.
    std::optional<uint32_t> string_count, entry_count, linear_count, directory_count;

    std::string serialise() const {
        std::string out;
        put_u32(out, string_count.value_or(static_cast<uint32_t>(strings.size())));
        for (const auto& s : strings) {
            out += s;
            out.push_back('\0');
        }
        put_u32(out, entry_count.value_or(static_cast<uint32_t>(entries.size())));
        for (const auto& e : entries) {
            put_u32(out, e.directory);
            put_u32(out, e.name);
            put_u32(out, e.size);
            put_u32(out, e.home);
        }
        put_u32(out, linear_count.value_or(static_cast<uint32_t>(linear_files.size())));
        for (const auto& l : linear_files) {
            put_u32(out, l.name);
            put_u32(out, static_cast<uint32_t>(l.members.size()));
            for (uint32_t m : l.members)
                put_u32(out, m);
            for (uint32_t p : l.positions)
                put_u32(out, p);
        }
        put_u32(out, directory_count.value_or(static_cast<uint32_t>(directories.size())));
        for (const auto& d : directories) {
            put_u32(out, d.directory);
            put_u32(out, static_cast<uint32_t>(d.members.size()));
            for (uint32_t m : d.members)
                put_u32(out, m);
        }
        return out;
    }
};

// Block file of an uncompressed stream. A block whose compressed form would
// take 65536 bytes or more is stored raw: a stored size of exactly 65536
// means "raw", so no compressed block may have it. A short last block that
// cannot be compressed is padded to a whole raw block.
inline std::string block_file(std::string stream, bool all_raw = false) {
    constexpr uint32_t block = 65536;
    const uint32_t count = static_cast<uint32_t>((stream.size() + block - 1) / block);
    std::vector<std::string> stored;
    for (uint32_t b = 0; b < count; ++b) {
        std::string piece = stream.substr(static_cast<size_t>(b) * block, block);
        std::string packed(piece.size() + 1024, '\0');
        const uint32_t n = kvl::compression::deflate(packed.data(), static_cast<uint32_t>(packed.size()), piece.data(),
                                                     static_cast<uint32_t>(piece.size()));
        packed.resize(n);
        if (all_raw || packed.size() >= block) {
            piece.resize(block, '\0');
            stored.push_back(piece);
        } else {
            stored.push_back(packed);
        }
    }
    std::string out;
    put_u32(out, count);
    put_u32(out, 0);
    uint32_t offset = 8 + 8 * count;
    for (const auto& s : stored) {
        put_u32(out, offset);
        put_u32(out, static_cast<uint32_t>(s.size()));
        offset += static_cast<uint32_t>(s.size());
    }
    for (const auto& s : stored)
        out += s;
    return out;
}

// Builds a descriptor and block files from files and their order per linear file.
class LinearWriter {
public:
    // Returns the entry index. Directories are "" or end in "\\".
    uint32_t add_file(const std::string& directory, const std::string& name, const std::string& bytes) {
        _files.push_back({directory, name, bytes, false});
        return static_cast<uint32_t>(_files.size() - 1);
    }
    // A directory entry (size 0) named name inside parent.
    uint32_t add_directory(const std::string& parent, const std::string& name) {
        _files.push_back({parent, name, std::string(), true});
        return static_cast<uint32_t>(_files.size() - 1);
    }
    void add_linear_file(const std::string& name, const std::vector<uint32_t>& members) {
        _linear.push_back({name, members});
    }

    RawDescriptor raw() const {
        RawDescriptor d;
        std::map<std::string, uint32_t> index;
        auto text = [&](const std::string& s) {
            auto found = index.find(s);
            if (found != index.end())
                return found->second;
            d.strings.push_back(s);
            return index[s] = static_cast<uint32_t>(d.strings.size() - 1);
        };
        std::map<std::string, std::vector<uint32_t>> directories{{"", {}}};
        for (uint32_t i = 0; i < _files.size(); ++i) {
            const File& f = _files[i];
            uint32_t home = 0;
            for (uint32_t l = 0; l < _linear.size(); ++l) {
                bool found = false;
                for (uint32_t m : _linear[l].members)
                    found = found || m == i;
                if (found) {
                    home = l;
                    break;
                }
            }
            d.entries.push_back({text(f.directory), text(f.name), static_cast<uint32_t>(f.bytes.size()), home});
            // Directories are listed once, under their canonical text.
            directories[kvl::normalize_path(f.directory, true, false)].push_back(i);
            if (f.is_directory)
                directories[kvl::normalize_path(f.directory + "\\" + f.name, true, false)];
        }
        for (const Linear& l : _linear) {
            RawDescriptor::Linear out{text(l.name), l.members, {}};
            uint32_t position = 0;
            for (uint32_t m : l.members) {
                out.positions.push_back(position);
                position += static_cast<uint32_t>(_files[m].bytes.size());
            }
            d.linear_files.push_back(out);
        }
        for (const auto& [dir, members] : directories)
            d.directories.push_back({text(dir), members});
        return d;
    }

    std::string stream(uint32_t linear) const {
        std::string s;
        for (uint32_t m : _linear[linear].members)
            s += _files[m].bytes;
        return s;
    }

    // Writes <folder>/<descriptor>.lhd and <folder>/<linear>.fcl for each linear file.
    void write(const std::string& folder, const std::string& descriptor, bool all_raw = false) const {
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/" + descriptor + ".lhd", std::ios::binary) << raw().serialise();
        for (uint32_t l = 0; l < _linear.size(); ++l)
            std::ofstream(folder + "/" + _linear[l].name + ".fcl", std::ios::binary) << block_file(stream(l), all_raw);
    }

    const std::string& bytes(uint32_t entry) const { return _files[entry].bytes; }

private:
    struct File {
        std::string directory, name, bytes;
        bool is_directory;
    };
    struct Linear {
        std::string name;
        std::vector<uint32_t> members;
    };
    std::vector<File> _files;
    std::vector<Linear> _linear;
};

// Bytes that compress a little, different for every seed.
inline std::string sample_bytes(size_t size, uint32_t seed) {
    std::string s(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        s[i] = static_cast<char>((i % 7 == 0) ? (x >> 24) : ('a' + (x >> 28)));
    }
    return s;
}

} // namespace kvl_test
