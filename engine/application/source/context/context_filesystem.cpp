// The context's file-system stack: which file systems stand behind the
// virtual file system, where each is mounted, at which priority and in which
// list. Lower priorities answer first; reads below "/data/" try the
// localisation folders, then the data stack, then the core directory.
#include "context.h"

#include "application/application_info.h"

#include "korvelx/utility/layered/bundle_filesystem.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/filetree_filesystem.h"
#include "korvelx/utility/linear/linearfile_manager.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/files/path.h"
#include "korvelx/utility/layered/priority_filesystem.h"
#include "korvelx/utility/layered/savedgames_filesystem.h"
#include "korvelx/utility/timers/stopwatch.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/files/whole_file.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// Compiled data of the game's platform lies below this folder, mirroring the sources.
constexpr const char* compiled_directory = "compiled\\win32\\";
const std::string compiled_data_mount = std::string("/") + compiled_directory + "data/";

// Root-stack priorities.
constexpr int32_t saves_read_priority = 5;
constexpr int32_t local_priority = 100;
constexpr int32_t saves_write_priority = 100;
constexpr int32_t write_priority = 200;
constexpr int32_t core_priority = 300;

// Data-stack (and disk-stack) priorities.
constexpr int32_t patch_priority = 10;
constexpr int32_t user_folder_priority = 50;
constexpr int32_t linear_priority = 100;
constexpr int32_t bundle_priority = 200;
constexpr int32_t linear_fallback_priority = 300;
constexpr int32_t dlc_priority = 350;
constexpr int32_t data_root_priority = 400;
constexpr int32_t extra_data_priority = 450;

constexpr int32_t file_access_linear = 3;
constexpr int32_t file_access_bundle = 4;

bool begins_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

bool ends_with(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The names directly in a folder of the virtual file system, each once, in byte order.
std::vector<std::string> listing(const std::string& folder, bool directories) {
    std::vector<std::string> names;
    kvl::VirtualFileSystem::instance()->list(names, folder, directories);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

} // namespace

kvl::DiskFileSystem* Context::build_file_tree(const std::string& root, const std::string& rejection) {
    kvl::log_inf << "[Context] BUILDING FILE TREE WITH REJECTION PATTERN " << _build_tree_reject_patterns << "\""
                 << std::endl;
    kvl::Stopwatch stopwatch;
    int64_t start = 0;
    int64_t end = 0;
    stopwatch.now(&start);
    auto* tree = new kvl::DiskFileSystemWithFileTree(root, rejection);
    stopwatch.now(&end);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3g", stopwatch.seconds_between(end, start));
    kvl::log_inf << "[Context] FINISHED FILE TREE (" << seconds << "s)\n\n" << std::flush;
    return tree;
}

void Context::create_linear_file_manager() {
    if (kvl::LinearFileManager::instance())
        return;
    new kvl::LinearFileManager(_data_stack.get(), linear_priority, linear_fallback_priority,
                               ApplicationInfo::instance()->_file_access_mode == file_access_linear);
}

void Context::build_file_system() {
    ApplicationInfo* info = ApplicationInfo::instance();
    kvl::BundleFileSystem::set_log_opens(info->_file_access_mode == file_access_bundle);

    if (info->_use_user_folder) {
        // Everything in the user folder is the user's own: nothing is rejected.
        _user_folder = _build_tree ? build_file_tree(info->_user_path, "") : new kvl::DiskFileSystem(info->_user_path);
        _user_folder_mount_id = _data_stack->mount("/", _user_folder, user_folder_priority, false, true);
    }

    if (!_core_path.empty()) {
        _root_stack->mount_reference("/data/", kvl::normalize_path(_core_path, true, false), _data_stack.get(),
                                     core_priority, false);
        _root_stack->mount_reference(compiled_data_mount,
                                     kvl::normalize_path(compiled_directory + _core_path, true, false),
                                     _data_stack.get(), core_priority, false);
    }

    if (_build_tree) {
        kvl::DiskFileSystem* tree = build_file_tree(info->_start_directory, _build_tree_reject_patterns);
        _data_stack->unmount(_data_root_mount_id);
        _data_root = tree;
        _data_root_mount_id = _data_stack->mount("/", _data_root, data_root_priority, false, true);
    }
    _data_root->set_read_only(info->_use_user_folder);

    _disk_stack->mount("/", _data_root, data_root_priority, false, false);
    if (info->_use_user_folder)
        _disk_stack->mount("/", _user_folder, user_folder_priority, false, false);

    kvl::DiskFileSystem* write_root = info->_use_user_folder ? _user_folder : _data_root;
    // Files a killed game was writing there are swept before this one writes.
    kvl::sweep_unfinished_files(write_root->system_path(""), true);
    _root_stack->mount("/", write_root, write_priority, true, false);

    if (_virtual_file_system->exists("bundles/game.lhd")) {
        create_linear_file_manager();
        kvl::LinearFileManager* manager = kvl::LinearFileManager::instance();
        manager->add_descriptor("game", "bundles/game.lhd");
        manager->mount({{"boot", ""}});
    }

    for (kvl::BundleFileSystem* bundle : {_patch_bundle.get(), _quick_bundle.get(), _stream_bundle.get(),
                                          _stream_disc_bundle.get()})
        bundle->set_parent(_disk_stack.get());
    _patch_bundle->open_bundle("bundles/patch.bundle");
    _data_stack->mount("/", _patch_bundle.get(), patch_priority, false, false);
    _quick_bundle->open_bundle("bundles/quick.bundle");
    _data_stack->mount("/", _quick_bundle.get(), bundle_priority, false, false);
    _stream_bundle->open_bundle("bundles/stream.bundle");
    _data_stack->mount("/", _stream_bundle.get(), bundle_priority, false, false);
    if (_virtual_file_system->exists("bundles/stream_disc.bundle")) {
        _stream_disc_bundle->open_bundle("bundles/stream_disc.bundle");
        _data_stack->mount("/", _stream_disc_bundle.get(), bundle_priority, false, false);
    }

    mount_downloadable_content();

    for (std::string* path : {&_data_path, &_texture_path, &_effect_path, &_object_path, &_font_path, &_unit_path})
        *path = kvl::normalize_path(*path, true, false);

    mount_local_roots();

    _saved_games = std::make_unique<kvl::SavedGamesFileSystem>(info->_user_path);
    _root_stack->mount("/saves/", _saved_games.get(), saves_read_priority, false, false);
    _root_stack->mount("/saves/", _saved_games.get(), saves_write_priority, true, false);
}

void Context::mount_downloadable_content() {
    ApplicationInfo* info = ApplicationInfo::instance();
    if (!info->_extra_data_directory.empty()) {
        auto* extra = new kvl::DiskFileSystemWithFileTree(info->_extra_data_directory, "");
        _data_stack->mount("/", extra, extra_data_priority, false, true);
        _disk_stack->mount("/", extra, extra_data_priority, false, false);
    }
    if (_virtual_file_system->exists("dlc"))
        mount_dlc_bundles();
}

void Context::mount_dlc_bundles() {
    // Only bundles whose names begin with "dlc" in lower case are content.
    for (const std::string& name : listing("dlc", false)) {
        if (name.size() <= 7 || !ends_with(name, ".bundle") || !begins_with(name, "dlc"))
            continue;
        auto bundle = std::make_unique<kvl::BundleFileSystem>(_disk_stack.get());
        bundle->open_bundle("dlc/" + name);
        _data_stack->mount("/", bundle.release(), dlc_priority, false, true);
    }
    for (const std::string& name : listing("dlc", true)) {
        const std::string descriptor = "dlc/" + name + "/game.lhd";
        if (!_virtual_file_system->exists(descriptor))
            continue;
        create_linear_file_manager();
        kvl::LinearFileManager::instance()->add_descriptor(name, descriptor);
    }
}

void Context::mount_language(const std::string& language) {
    const std::string local = "\\local\\" + language;
    _root_stack->mount_reference("/data/", kvl::normalize_path(local, true, false), _data_stack.get(),
                                 local_priority, false);
    _root_stack->mount_reference(compiled_data_mount, kvl::normalize_path(compiled_directory + local, true, false),
                                 _data_stack.get(), local_priority, false);
}

void Context::mount_local_roots() {
    mount_language(_language.to_string());
    if (!_platform_language.empty() && _platform_language != _language)
        mount_language(_platform_language.to_string());
}
