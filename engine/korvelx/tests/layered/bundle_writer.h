#pragma once
// Builds ".bundle" files for the tests: the engine reads bundles but never
// writes them. BundleStream writes raw directory records (damaged ones
// included); BundleWriter lays out a whole bundle from a tree of files.
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace kvl_test {

class BundleStream {
public:
    explicit BundleStream(uint32_t version) : _version(version) {}

    BundleStream& header(uint32_t version, const std::string& magic = "BNDL") {
        _bytes += magic.substr(0, 4);
        u32(version).u32(0).u32(0);
        return *this;
    }
    BundleStream& directory(const std::string& name, bool present = true) {
        if (_version == 1)
            u32(static_cast<uint32_t>(-1));
        else
            byte(1);
        byte(present ? 1 : 0);
        return text(name);
    }
    BundleStream& file(const std::string& name, uint64_t offset, uint32_t size, bool present = true) {
        if (_version == 1) {
            u32(static_cast<uint32_t>(offset)).u32(size);
        } else {
            byte(2);
            u32(static_cast<uint32_t>(offset)).u32(static_cast<uint32_t>(offset >> 32)).u32(size);
        }
        byte(present ? 1 : 0);
        return text(name);
    }
    BundleStream& end() {
        if (_version == 1)
            return u32(static_cast<uint32_t>(-2));
        return byte(3);
    }
    BundleStream& byte(uint8_t value) {
        _bytes += static_cast<char>(value);
        return *this;
    }
    BundleStream& u32(uint32_t value) {
        for (int i = 0; i < 4; ++i)
            byte(static_cast<uint8_t>(value >> (8 * i)));
        return *this;
    }
    BundleStream& text(const std::string& name) {
        _bytes += name;
        return byte(0);
    }
    BundleStream& raw(const std::string& bytes) {
        _bytes += bytes;
        return *this;
    }

    const std::string& bytes() const { return _bytes; }

private:
    uint32_t _version;
    std::string _bytes;
};

class BundleWriter {
public:
    explicit BundleWriter(uint32_t version) : _version(version) { _root.is_directory = true; }

    // path uses "/" between components; folders on the way are made present.
    void file(const std::string& path, const std::string& bytes) { node(path, false).data = bytes; }
    // A file entry with a range of its own choosing and no bytes behind it.
    void file_range(const std::string& path, uint64_t offset, uint32_t size) {
        Node& n = node(path, false);
        n.fixed_range = true;
        n.offset = offset;
        n.size = size;
    }
    void directory(const std::string& path) { node(path, true); }
    void deletion_mark(const std::string& path, bool is_directory) { node(path, is_directory).present = false; }

    std::string build() const {
        // The header's and the stream's length do not depend on the offsets,
        // so lay them out once to learn where the data starts.
        return stream(stream(0).size()) + data();
    }
    void write_to(const std::string& native_path) const {
        std::ofstream(native_path, std::ios::binary) << build();
    }

private:
    struct Node {
        bool is_directory = false;
        bool present = true;
        std::string data;
        bool fixed_range = false;
        uint64_t offset = 0;
        uint32_t size = 0;
        std::map<std::string, std::unique_ptr<Node>> children;
    };

    Node& node(const std::string& path, bool is_directory) {
        Node* at = &_root;
        size_t start = 0;
        for (;;) {
            const size_t slash = path.find('/', start);
            const std::string name = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            auto& child = at->children[name];
            if (!child)
                child = std::make_unique<Node>();
            if (slash == std::string::npos) {
                child->is_directory = is_directory;
                return *child;
            }
            child->is_directory = true;
            at = child.get();
            start = slash + 1;
        }
    }

    std::string stream(uint64_t data_start) const {
        BundleStream out(_version);
        out.header(_version);
        uint64_t offset = data_start;
        emit(out, _root, offset);
        out.end();
        return out.bytes();
    }
    void emit(BundleStream& out, const Node& directory, uint64_t& offset) const {
        for (const auto& [name, child] : directory.children) {
            if (child->is_directory) {
                out.directory(name, child->present);
                emit(out, *child, offset);
                out.end();
            } else if (child->fixed_range) {
                out.file(name, child->offset, child->size, child->present);
            } else {
                out.file(name, offset, static_cast<uint32_t>(child->data.size()), child->present);
                offset += child->data.size();
            }
        }
    }
    std::string data() const {
        std::string bytes;
        collect(_root, bytes);
        return bytes;
    }
    void collect(const Node& directory, std::string& bytes) const {
        for (const auto& [name, child] : directory.children) {
            if (child->is_directory)
                collect(*child, bytes);
            else if (!child->fixed_range)
                bytes += child->data;
        }
    }

    uint32_t _version;
    Node _root;
};

} // namespace kvl_test
