#pragma once
// VirtualFileSystem: the process-wide file system. It holds the top of the
// stack that the application context builds and forwards every operation to
// it unchanged. It exists from the moment the context hands it the stack;
// before that, instance() is null. Install it before other threads use it.
#include "korvelx/utility/files/filesystem.h"

#include <memory>

namespace kvl {

class VirtualFileSystem : public FileSystem {
public:
    // Becomes the process-wide instance, holding top.
    explicit VirtualFileSystem(std::unique_ptr<FileSystem> top);
    ~VirtualFileSystem() override;

    static VirtualFileSystem* instance();
    FileSystem& top() { return *_top; }

    bool exists(const std::string& path) override { return _top->exists(path); }
    int missing(const std::string& path) override { return _top->missing(path); }
    bool is_directory(const std::string& path) override { return _top->is_directory(path); }
    bool is_link(const std::string& path) override { return _top->is_link(path); }
    bool leads_outside(const std::string& path, bool last_part_itself) override {
        return _top->leads_outside(path, last_part_itself);
    }
    std::string system_path(const std::string& path, uint64_t* offset, int32_t* size) override {
        return _top->system_path(path, offset, size);
    }
    std::string system_path(const std::string& path) override { return _top->system_path(path); }
    std::string full_path(const std::string& path) override { return _top->full_path(path); }
    Archive open(const std::string& path, const std::string& mode, const std::string& tag, int hint) override {
        return _top->open(path, mode, tag, hint);
    }
    Archive open_savegame(const std::string& path, const std::string& mode, int reserved, int script_value,
                          const std::string& tag, int hint) override {
        return _top->open_savegame(path, mode, reserved, script_value, tag, hint);
    }
    Archive open_whole(const std::string& path) override { return _top->open_whole(path); }
    bool make_dir(const std::string& path) override { return _top->make_dir(path); }
    bool remove(const std::string& path) override { return _top->remove(path); }
    void list(std::vector<std::string>& out, const std::string& path, bool directories) override {
        _top->list(out, path, directories);
    }
    bool is_read_only() const override { return _top->is_read_only(); }
    void refresh(const std::string& path) override { _top->refresh(path); }
    uint64_t last_modified(const std::string& path) override { return _top->last_modified(path); }

private:
    std::unique_ptr<FileSystem> _top;
};

// Whether the path exists in the process-wide file system; false before it exists.
bool file_exists(const std::string& path);

} // namespace kvl
