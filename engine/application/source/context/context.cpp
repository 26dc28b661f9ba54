#include "context.h"

#include "application/application_info.h"
#include "context_file.h"

#include "korvelx/utility/layered/bundle_filesystem.h"
#include "korvelx/utility/crash/crash_callbacks.h"
#include "korvelx/utility/files/disk_error.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/engine_config.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/file_access_logger.h"
#include "korvelx/utility/linear/linearfile_manager.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/files/path.h"
#include "korvelx/utility/layered/priority_filesystem.h"
#include "korvelx/utility/threads/processor_info.h"
#include "korvelx/utility/system/registry_values.h"
#include "korvelx/utility/layered/savedgames_filesystem.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/xml/xml_document.h"

#include <atomic>
#include <exception>

namespace {

size_t processors_of_this_machine() { return kvl::ProcessorInfo::instance()->logical_processor_count(); }

std::atomic<Context::ProcessorCountSource> processor_count{&processors_of_this_machine};

// While the context lives, XML documents read through its stack.
kvl::Archive open_through_stack(const std::string& path) {
    kvl::VirtualFileSystem* vfs = kvl::VirtualFileSystem::instance();
    if (!vfs)
        return kvl::Archive();
    try {
        return vfs->open(path, "r", "", 0);
    } catch (const kvl::DiskError&) {
        return kvl::Archive();
    }
}

// File-access logging modes that start the log at once: boot, linear files, bundles.
bool logs_from_start(int32_t mode) { return mode == 1 || mode == 3 || mode == 4; }

} // namespace

void Context::set_processor_count_source(ProcessorCountSource source) {
    processor_count = source ? source : &processors_of_this_machine;
}

Context::Context(const std::string& context_file) {
    register_instance(this);
    // What a failed construction built goes while its error unwinds, without a
    // catch: an error that nothing catches reaches the crash handler where it
    // was raised, with the stack intact.
    struct TearDownOnError {
        Context* context;
        int errors_before = std::uncaught_exceptions();
        ~TearDownOnError() {
            if (std::uncaught_exceptions() > errors_before) context->tear_down();
        }
    } tear_down_on_error{this};
    construct(context_file);
}

Context::~Context() { tear_down(); }

void Context::construct(const std::string& context_file) {
    auto root_stack = std::make_unique<kvl::PriorityFileSystem>();
    _root_stack = root_stack.get();
    _virtual_file_system = std::make_unique<kvl::VirtualFileSystem>(std::move(root_stack));
    kvl::set_xml_file_opener(&open_through_stack);
    _patch_bundle = std::make_unique<kvl::BundleFileSystem>();
    _quick_bundle = std::make_unique<kvl::BundleFileSystem>();
    _stream_bundle = std::make_unique<kvl::BundleFileSystem>();
    _stream_disc_bundle = std::make_unique<kvl::BundleFileSystem>();
    _data_stack = std::make_unique<kvl::PriorityFileSystem>();
    _disk_stack = std::make_unique<kvl::PriorityFileSystem>();

    ApplicationInfo* info = ApplicationInfo::instance();
    _user_folder_disabled = kvl::EngineConfig::get_string("disable_userfolder") == "true";
    _threaded_renderer = processor_count.load()() > 1;
    _threaded_culling = false;

    _root_stack->mount("/", _data_stack.get(), 200, false, false);
    _data_root = new kvl::DiskFileSystem(info->_start_directory);
    _data_root_mount_id = _data_stack->mount("/", _data_root, 400, false, true);
    _data_root->set_read_only(true);

    set_program("init_game");

    kvl::XMLDocument document;
    bool loaded = false;
    try {
        loaded = document.parse_from_file(context_file, 0);
    } catch (const std::exception& error) {
        kvl::log_err << "[Context] " << error.what() << std::endl;
    }
    if (!loaded)
        throw kvl::ErrorWithCStack("Could not load context.xml");
    read_context_elements(*this, document, ContextFileRun{info->_allow_fix_and_continue});

    if (!info->start_program().empty())
        _main_program = info->start_program();

    set_up_user_folder();

    if (logs_from_start(info->_file_access_mode)) {
        if (kvl::FileAccessLogger* logger = kvl::FileAccessLogger::instance())
            logger->open(info->_executable_directory + kvl::FileAccessLogger::file_name);
    }

    build_file_system();
    // From here XML files leave compiled twins, checked against their sources.
    kvl::XMLDocument::compile_enabled = _compile_xml && !info->_no_xml_compile;
    kvl::XMLDocument::check_dependencies = true;
    read_version_file(_version_file);

    if (!_threaded_renderer)
        _threaded_culling = false;

    kvl::set_system_information("Renderer", _threaded_renderer ? "threaded" : "normal");
    kvl::set_system_information("Physics", _physics_multithreaded ? "threaded" : "normal");
    kvl::set_system_information("Language", _platform_language.to_string());
    bool found = false;
    const std::string distribution = kvl::read_registry_value(
        kvl::RegistryRoot::local_machine, "Software\\Tovo\\" + _short_name, "Distribution", "Unknown", &found);
    if (found)
        kvl::set_system_information("Distribution", distribution);
}

void Context::tear_down() {
    // Twins are written through the stack that goes now.
    kvl::XMLDocument::compile_enabled = false;
    delete kvl::LinearFileManager::instance();
    _saved_games.reset();
    _disk_stack.reset();
    _data_stack.reset();
    _data_root = nullptr;
    _user_folder = nullptr;
    _stream_disc_bundle.reset();
    _stream_bundle.reset();
    _quick_bundle.reset();
    _patch_bundle.reset();
    // The virtual file system holds the root stack, which goes with it.
    if (_virtual_file_system) {
        kvl::set_xml_file_opener(nullptr);
        _virtual_file_system.reset();
        _root_stack = nullptr;
    }
}

void Context::set_program(const std::string& name) {
    _current_program = kvl::idstring::from_string(kvl::remove_extension(name));
}

void Context::read_version_file(const std::string& path) {
    ApplicationInfo* info = ApplicationInfo::instance();
    ::read_version_file(path, info->_branch, info->_revision);
}
