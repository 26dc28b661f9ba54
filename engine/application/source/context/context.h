#pragma once
// Context: the program's one record of where the project's data lies and how
// the engine services are configured at start-up, built once from the context
// file after the single-instance check. The constructor does all the work:
// it reads the context file, sets up the user folder and builds the
// prioritised file-system stack behind the process-wide virtual file system.
// Afterwards the context is read-only, but for the current program.
//
// The stack: the root stack (held by the virtual file system) holds the
// saved games, the localisation and core-directory references and the data
// stack; the data stack holds the bundles, the user folder, the linear files,
// downloadable content and the start directory; the disk stack holds only
// the folders on disk, through which the bundles find their files.
#include "context_settings.h"

#include "korvelx/utility/singleton.h"

#include <cstddef>
#include <memory>
#include <string>

namespace kvl {
class BundleFileSystem;
class DiskFileSystem;
class FileSystem;
class PriorityFileSystem;
class SavedGamesFileSystem;
class VirtualFileSystem;
} // namespace kvl

class Context : public ContextSettings, public kvl::Singleton<Context> {
public:
    // Throws ErrorWithCStack "Could not load context.xml" when the context
    // file cannot be loaded.
    explicit Context(const std::string& context_file);
    virtual ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // The current program: the name without its extension.
    void set_program(const std::string& name);

    // User folder (called by the constructor).
    void set_up_user_folder();
    // Where user files go: the user storage, or the start directory in the
    // engine's form when the user folder is disabled.
    std::string user_storage_path();
    // The user storage folder, created and registered on first use.
    std::string local_user_storage();
    void register_user_storage(const std::string& path);

    // File-system stack (called by the constructor).
    void build_file_system();
    void mount_downloadable_content();
    void mount_dlc_bundles();
    void mount_local_roots();

    // Reads the version file's branch and revision into the application information.
    void read_version_file(const std::string& path);

    kvl::PriorityFileSystem& root_stack() { return *_root_stack; }
    kvl::PriorityFileSystem& data_stack() { return *_data_stack; }
    kvl::PriorityFileSystem& disk_stack() { return *_disk_stack; }
    kvl::DiskFileSystem* data_root() const { return _data_root; }
    kvl::DiskFileSystem* user_folder() const { return _user_folder; }

    // Where the constructor learns how many logical processors there are;
    // null restores the processor information. For tests.
    using ProcessorCountSource = size_t (*)();
    static void set_processor_count_source(ProcessorCountSource source);

private:
    void construct(const std::string& context_file);
    // Takes the stack down in order; also after a failed construction.
    void tear_down();

    // Times the build of a file tree over root and logs it.
    kvl::DiskFileSystem* build_file_tree(const std::string& root, const std::string& rejection);
    // The root-stack references of one language's localisation folder.
    void mount_language(const std::string& language);
    void create_linear_file_manager();

    std::unique_ptr<kvl::VirtualFileSystem> _virtual_file_system;
    kvl::PriorityFileSystem* _root_stack = nullptr; // held by the virtual file system
    std::unique_ptr<kvl::PriorityFileSystem> _data_stack;
    std::unique_ptr<kvl::PriorityFileSystem> _disk_stack;
    std::unique_ptr<kvl::BundleFileSystem> _patch_bundle;
    std::unique_ptr<kvl::BundleFileSystem> _quick_bundle;
    std::unique_ptr<kvl::BundleFileSystem> _stream_bundle;
    std::unique_ptr<kvl::BundleFileSystem> _stream_disc_bundle;
    kvl::DiskFileSystem* _data_root = nullptr; // owned by the data stack
    int32_t _data_root_mount_id = -1;
    kvl::DiskFileSystem* _user_folder = nullptr; // owned by the data stack
    int32_t _user_folder_mount_id = -1;
    std::unique_ptr<kvl::SavedGamesFileSystem> _saved_games;
    std::string _local_user_storage;
};
