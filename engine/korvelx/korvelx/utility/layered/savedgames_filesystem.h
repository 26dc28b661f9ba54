#pragma once
// SavedGamesFileSystem: the user's "saves" folder, restricted to the ten
// saved-game files save0.sav to save9.sav. Saves are opened only through
// open_savegame, which wraps them in saved-game stores. One instance is
// reachable while it lives. It takes no lock of its own.
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/filesystem.h"
#include "korvelx/utility/layered/saved_game_datastore.h"
#include "korvelx/utility/singleton.h"

#include <memory>

namespace kvl {

class SavedGamesFileSystem : public FileSystem, public Singleton<SavedGamesFileSystem> {
public:
    // base ends in a separator; "saves" below it is created when missing.
    explicit SavedGamesFileSystem(const std::string& base);
    ~SavedGamesFileSystem() override;

    // Exactly save0.sav to save9.sav, byte for byte.
    static bool is_valid_path(const std::string& path);

    // The script layer installs this: it turns a script-stack slot that holds
    // a table into a held reference, and gives null for anything else.
    using CallbackSource = std::unique_ptr<SavedGameCallback> (*)(int script_value);
    static void set_callback_source(CallbackSource source);

    bool exists(const std::string& path) override;
    bool is_directory(const std::string& path) override;
    std::string system_path(const std::string& path, uint64_t* offset, int32_t* size) override;
    std::string system_path(const std::string& path) override;
    std::string full_path(const std::string& path) override { return path; }
    // Always a failed check: saves are opened with open_savegame.
    Archive open(const std::string& path, const std::string& mode, const std::string& tag, int hint) override;
    Archive open_savegame(const std::string& path, const std::string& mode, int reserved, int script_value,
                          const std::string& tag, int hint) override;
    bool make_dir(const std::string& path) override;
    bool remove(const std::string& path) override;
    void list(std::vector<std::string>& out, const std::string& path, bool directories) override;
    bool is_read_only() const override { return false; }
    uint64_t last_modified(const std::string& path) override;

    const std::string& saves_folder() const { return _saves_folder; }

private:
    void check_name(const std::string& path) const;

    std::string _saves_folder;
    std::unique_ptr<DiskFileSystem> _disk;
};

} // namespace kvl
