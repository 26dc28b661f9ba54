#include "korvelx/utility/xml/xml_document.h"

#include "korvelx/collections/inplace.h"
#include "korvelx/utility/files/disk_error.h"
#include "korvelx/utility/engine_config.h"
#include "korvelx/utility/files/file_datastore.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/files/path.h"
#include "korvelx/utility/files/virtual_filesystem.h"

#include <atomic>
#include <optional>

namespace kvl {

namespace {

std::atomic<bool> rethrow_errors{true};

Archive open_on_disk(const std::string& path) {
    try {
        auto* store = new FileDataStore(path, platform::FileCreation::open_existing, platform::file_access_read);
        const uint64_t size = store->size();
        return Archive(path, store, 0, size, false);
    } catch (const DiskError&) {
        return Archive();
    }
}

std::atomic<XMLFileOpener> file_opener{&open_on_disk};

} // namespace

void set_rethrow_xml_errors(bool rethrow) { rethrow_errors = rethrow; }
bool rethrow_xml_errors() { return rethrow_errors; }

void set_xml_file_opener(XMLFileOpener opener) { file_opener = opener ? opener : &open_on_disk; }
Archive open_xml_file(const std::string& path) { return file_opener.load()(path); }

XMLDocument::XMLDocument() : _macros(new XMLMacroScope) {}

XMLDocument::~XMLDocument() {
    if (_owns_macros)
        delete _macros;
}

void XMLDocument::set_file_name(const std::string& name) {
    _file_name = name;
    set_directory(name);
}

void XMLDocument::set_directory(const std::string& name) {
    const std::string canonical = normalize_path(name, false, false);
    const size_t separator = canonical.rfind('\\');
    if (separator == std::string::npos) {
        _directory.clear();
        _base_name = name;
        return;
    }
    _directory = canonical.substr(0, separator + 1);
    _base_name = canonical.substr(separator + 1);
}

void XMLDocument::set_macro_scope(XMLMacroScope* scope) {
    if (_owns_macros)
        delete _macros;
    _macros = scope;
    _owns_macros = false;
}

std::string XMLDocument::resolve_path(const std::string& href) const {
    std::string base = _directory;
    std::string rest = href;
    if (!href.empty() && (href[0] == '/' || href[0] == '\\')) {
        base.clear();
    } else {
        while (rest.compare(0, 2, "..") == 0) {
            rest = rest.size() > 3 ? rest.substr(3) : std::string();
            if (base.size() >= 2) {
                const size_t up = base.rfind('\\', base.size() - 2);
                if (up != std::string::npos)
                    base.resize(up + 1);
            }
        }
    }
    const size_t hash = rest.find('#');
    if (hash != std::string::npos)
        return normalize_path(base + rest.substr(0, hash), false, false) + rest.substr(hash);
    return normalize_path(base + rest, false, false);
}

void XMLDocument::add_dependency(const std::string& path) { _dependencies.insert(normalize_path(path, false, false)); }

void XMLDocument::merge_dependencies(const XMLDocument& other) {
    for (const std::string& path : other._dependencies)
        add_dependency(path);
}

namespace {

// Read on the first parse that finds a compiled twin: a bundled build trusts
// its twins without comparing times.
bool bundled_build() {
    static const bool bundled = EngineConfig::get_bool("bundled_build", false);
    return bundled;
}

} // namespace

std::atomic<bool> XMLDocument::compile_enabled{false};
std::atomic<bool> XMLDocument::check_dependencies{true};

bool XMLDocument::parse_from_file(const std::string& path, int platform) {
    set_file_name(path);
    VirtualFileSystem* files = VirtualFileSystem::instance();
    if (!files) {
        // Before the file-system stack exists there are no compiled twins.
        Archive archive = open_xml_file(path);
        if (!is_valid_archive(archive)) {
            log_wrn << "[XMLDocument:parse_from_file]" << path << " not found." << std::endl;
            return false;
        }
        return parse(archive);
    }

    const bool source_exists = files->exists(path);
    const std::string twin = source_exists ? inplace::xmb_file_name(files->full_path(path), platform)
                                           : inplace::xmb_file_name(path, 0);
    if (!_force_text && files->exists(twin))
        if (const std::optional<bool> result = read_current_twin(*files, path, twin, source_exists))
            return *result;

    Archive archive = files->open(path, "r", "", 0);
    if (!is_valid_archive(archive)) {
        log_wrn << "[XMLDocument:parse_from_file]" << path << " not found." << std::endl;
        return false;
    }
    const bool result = parse(archive);
    if (result && compile_enabled) {
        log_inf << "[XMLDocument] Compiling xml file " << path << " -> " << twin << std::endl;
        // Written whole, so a failure leaves the previous twin (older than
        // the source, or damaged and then read past) and the parse stands.
        try {
            Archive out = files->open_whole(twin);
            if (is_valid_archive(out)) {
                write_compiled(out);
                out.close();
            }
        } catch (const std::exception& error) {
            log_wrn << "[XMLDocument] Could not write " << twin << ": " << error.what() << std::endl;
        }
    }
    return result;
}

std::optional<bool> XMLDocument::read_current_twin(FileSystem& files, const std::string& path,
                                                   const std::string& twin, bool source_exists) {
    const bool trusted = bundled_build();
    if (!trusted && source_exists && files.last_modified(twin) < files.last_modified(path))
        return std::nullopt;
    Archive archive = files.open(twin, "r", "", 0);
    if (!is_valid_archive(archive) || compiled_version(archive) != 1)
        return std::nullopt;
    // A damaged twin is read past to its source; without one it fails the parse.
    if (!source_exists) {
        if (!read_compiled(archive))
            return false;
    } else {
        try {
            read_compiled_or_throw(archive);
        } catch (const std::runtime_error& error) {
            log_wrn << "[XMLDocument] Damaged compiled file " << twin << " ignored, reading " << path << ": "
                    << error.what() << std::endl;
            XMLNode empty;
            assign(empty);
            _dependencies.clear();
            return std::nullopt;
        }
    }
    if (trusted || !check_dependencies)
        return true;
    const uint64_t compiled_at = files.last_modified(twin);
    for (const std::string& dependency : _dependencies) {
        if (!files.exists(dependency) || files.last_modified(dependency) <= compiled_at)
            continue;
        if (!source_exists)
            log_err << "[xml] xmb file " << twin << " depends on newer xml files but there is no xml file to compile"
                    << std::endl;
        XMLNode empty;
        assign(empty);
        _dependencies.clear();
        return std::nullopt;
    }
    return true;
}

bool XMLDocument::fail_with(const std::exception& error) {
    if (rethrow_errors)
        throw std::runtime_error(error.what());
    XMLNode empty;
    assign(empty);
    log_err << "[XMLDocument]" << error.what() << std::endl;
    return false;
}

} // namespace kvl
