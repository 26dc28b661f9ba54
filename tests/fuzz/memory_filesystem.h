#pragma once
// A file system of a few files held in memory, for the targets whose readers
// reach their input through a FileSystem or the process-wide file system.
// Paths compare without case, with either separator and no leading one.
// Writes are refused; made folders are remembered only as answers.
#include "korvelx/utility/files/filesystem.h"
#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/xml/xml_document.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kvl_fuzz {

class MemoryFileSystem : public kvl::FileSystem {
public:
    static std::string canonical(const std::string& path) {
        std::string out;
        for (char c : path) {
            c = c == '\\' ? '/' : c;
            if (c == '/' && (out.empty() || out.back() == '/'))
                continue;
            out.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
        }
        while (!out.empty() && out.back() == '/')
            out.pop_back();
        return out;
    }

    void clear() {
        _files.clear();
        _folders.clear();
    }
    void put(const std::string& path, std::string bytes) { _files[canonical(path)] = std::move(bytes); }

    bool exists(const std::string& path) override { return _files.count(canonical(path)) || is_directory(path); }
    bool is_directory(const std::string& path) override {
        const std::string name = canonical(path);
        if (name.empty() || _folders.count(name))
            return true;
        const auto after = _files.lower_bound(name + "/");
        return after != _files.end() && after->first.compare(0, name.size() + 1, name + "/") == 0;
    }
    std::string system_path(const std::string& path, uint64_t* offset, int32_t* size) override {
        if (offset)
            *offset = 0;
        if (size)
            *size = -1;
        return path;
    }
    std::string system_path(const std::string& path) override { return path; }
    std::string full_path(const std::string& path) override { return path; }
    kvl::Archive open(const std::string& path, const std::string& mode, const std::string&, int) override {
        if (mode.find_first_of("wa+") != std::string::npos)
            return kvl::Archive();
        const auto found = _files.find(canonical(path));
        if (found == _files.end())
            return kvl::Archive();
        const std::string& bytes = found->second;
        auto* store = new kvl::ConstMemoryDataStore(bytes.data(), static_cast<uint32_t>(bytes.size()), false);
        return kvl::Archive(path, store, 0, bytes.size(), false);
    }
    kvl::Archive open_savegame(const std::string&, const std::string&, int, int, const std::string&, int) override {
        return kvl::Archive();
    }
    bool make_dir(const std::string& path) override {
        _folders.insert(canonical(path));
        return true;
    }
    bool remove(const std::string&) override { return false; }
    void list(std::vector<std::string>& out, const std::string& path, bool directories) override {
        const std::string prefix = canonical(path).empty() ? std::string() : canonical(path) + "/";
        std::set<std::string> seen;
        for (const auto& [name, bytes] : _files) {
            if (name.compare(0, prefix.size(), prefix) != 0)
                continue;
            const std::string rest = name.substr(prefix.size());
            const size_t slash = rest.find('/');
            if ((slash != std::string::npos) == directories)
                seen.insert(rest.substr(0, slash));
        }
        out.insert(out.end(), seen.begin(), seen.end());
    }
    uint64_t last_modified(const std::string& path) override { return exists(path) ? 1 : 0; }

private:
    std::map<std::string, std::string> _files;
    std::set<std::string> _folders;
};

// One memory file system as the process-wide file system and the XML
// documents' file opener, for the life of the process.
inline MemoryFileSystem& process_files() {
    static kvl::VirtualFileSystem process(std::make_unique<MemoryFileSystem>());
    static MemoryFileSystem& files = [] () -> MemoryFileSystem& {
        kvl::set_xml_file_opener([](const std::string& path) { return process_files().open(path, "r", "", 0); });
        return static_cast<MemoryFileSystem&>(process.top());
    }();
    return files;
}

} // namespace kvl_fuzz
