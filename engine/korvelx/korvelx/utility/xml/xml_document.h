#pragma once
// XMLDocument: the root node of a tree read from one XML file plus what the
// file needs while it is read: its name and directory, entity table, macro
// scope and the set of files it includes.
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/xml/xml_encoding.h"
#include "korvelx/utility/xml/xml_macro.h"
#include "korvelx/utility/xml/xml_node.h"
#include "korvelx/utility/xml/xml_reader.h"

#include <atomic>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kvl {

class FileSystem;

class XMLDocument : public XMLNode {
public:
    XMLDocument();
    XMLDocument(const XMLDocument&) = delete;
    ~XMLDocument() override;

    void set_file_name(const std::string& name);
    void set_directory(const std::string& name);
    const std::string& file_name() const { return _file_name; }
    const std::string& directory() const { return _directory; }
    const std::string& base_name() const { return _base_name; }

    XMLEntityTable& entities() { return _entities; }
    XMLMacroScope* macro_scope() const { return _macros; }
    // Uses scope without owning it; an owned scope is deleted first.
    void set_macro_scope(XMLMacroScope* scope);
    void set_force_text(bool force) { _force_text = force; }
    bool force_text() const { return _force_text; }

    std::string resolve_path(const std::string& href) const;
    void add_dependency(const std::string& path);
    void merge_dependencies(const XMLDocument& other);
    const std::set<std::string>& dependencies() const { return _dependencies; }
    void clear_dependencies() { _dependencies.clear(); }

    // Reads the file, or its compiled twin when that is current (never with
    // force_text); with compiling on, a parsed text rewrites the twin. Files
    // come through the virtual file system; before it exists, the text comes
    // through the document file opener and there are no twins.
    bool parse_from_file(const std::string& path, int platform);
    // Reads XML text; false for an empty archive, unknown entities, or (with
    // rethrowing off) a reading error.
    bool parse(Archive& archive);
    static XMLEncoding detect_encoding(Archive& archive);
    static void parse_prolog(XMLReader& reader);

    void write_compiled(Archive& archive) const;
    bool read_compiled(Archive& archive);
    static int32_t compiled_version(Archive& archive);

    // Replaces one include element of parent by the nodes it selects.
    void replace_xinclude(XMLNode& parent, const XMLNode& include_node, XMLParseContext& context);

    // A document that deletes itself when scripts release it, returned
    // whatever the parse gave (a failed parse leaves an empty or partial tree).
    static XMLDocument* load_for_script(const std::string& path, bool force_text);

    // Off at start-up; the application context turns it on. Loaders that
    // must leave no twins behind clear it for their load.
    static std::atomic<bool> compile_enabled;
    // Whether twins are compared with the files they include.
    static std::atomic<bool> check_dependencies;

private:
    // Replaces the content by that of a new empty node and logs the error on "ERR".
    bool fail_with(const std::exception& error);
    // read_compiled's work; a damaged file raises std::runtime_error.
    void read_compiled_or_throw(Archive& archive);
    // The parse's result when the twin decides it; none when the twin is
    // stale or unreadable and the text must be parsed.
    std::optional<bool> read_current_twin(FileSystem& files, const std::string& path, const std::string& twin,
                                          bool source_exists);

    XMLEntityTable _entities;
    std::string _directory;
    std::string _base_name;
    std::string _file_name;
    XMLMacroScope* _macros;
    bool _owns_macros = true;
    bool _force_text = false;
    std::set<std::string> _dependencies;
};

// Rethrowing of reading errors, on at start-up; loaders that prefer an empty
// document clear it for the duration of their load.
void set_rethrow_xml_errors(bool rethrow);
bool rethrow_xml_errors();

// Whether a configuration file exists as text or as compiled twin; a path
// without "." names path + ".xml".
bool xml_exists(const std::string& path);
// The configuration files of a directory, by their ".xml" names in byte
// order, also those present only as compiled twins.
std::vector<std::string> list_config_files(const std::string& directory);

// Nodes below node selected by a simple path such as "/r/x" or "/r/*".
void gather_xpath_nodes(const XMLNode& node, const std::string& path, std::vector<const XMLNode*>& out);

// How documents open the files they read: an archive without a store when
// the file is absent. The default opens the path on disk; the process's
// file-system stack installs its own.
using XMLFileOpener = Archive (*)(const std::string& path);
void set_xml_file_opener(XMLFileOpener opener);
Archive open_xml_file(const std::string& path);

} // namespace kvl
