#pragma once
// Localizer: the game's translated texts by identifier, loaded from string
// files or from "strings" entries of the main database and optionally
// grouped. Scripts may install a post-processor that rewrites every text on
// its way out; the main thread's interpreter and the loading thread's each
// have their own.
//
// The main thread and the loading screen's thread both reach the maps, so one
// lock guards them; it is not held while a post-processor runs.
#include "korvelx/collections/idstring.h"
#include "korvelx/script/binding/script_ref.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/utility/auto_created_singleton.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

class Localizer : public kvl::AutoCreatedSingleton<Localizer>, public kvl::ScriptReference<Localizer> {
public:
    static constexpr uint32_t TYPE_ID = 0x1D846E00;
    static constexpr const char* TYPE_NAME = "Localizer";
    static void register_script_methods(kvl::script::ClassBinding<Localizer>& binding);

    Localizer();

    // Loads a source once until the next flush: a name without "." or "/" is
    // first asked for as a "strings" entry of the main database, anything else
    // (or a name without such an entry) is read as a string file. True when the
    // source is loaded now or was before.
    bool load(const std::string& source, kvl::idstring group);
    // Stores text under id, replacing an earlier one; a group that is not
    // empty lists id, once.
    void add(kvl::idstring id, const std::string& text, kvl::idstring group);
    // The identifiers added under group, each once, in the order they were
    // first filed; empty for an unknown group.
    std::vector<kvl::idstring> ids(kvl::idstring group) const;
    // The text, through the calling thread's post-processor when it has one;
    // an unknown identifier is logged and gives "". The post-processor runs
    // on caller when that belongs to its interpreter (a script calling from
    // a coroutine), else on its interpreter's main state.
    std::string text(kvl::idstring id, lua_State* caller = nullptr) const;
    bool exists(kvl::idstring id) const;
    // Forgets texts, groups and loaded sources; the post-processors stay.
    void flush();
    // The value at index becomes the calling thread's post-processor (nil
    // removes it); only the main and the loading thread have one.
    void set_post_processor(lua_State* L, int index);

    // Makes the script global "Localizer" the localizer, creating it.
    static void publish(lua_State* L);

private:
    using Entries = std::vector<std::pair<kvl::idstring, std::string>>;
    struct Group {
        std::vector<kvl::idstring> order;
        std::set<kvl::idstring> members;
    };

    // Files the entries and marks the source loaded, under the lock.
    void add_loaded(const std::string& source, const Entries& entries, kvl::idstring group);
    void add_unlocked(kvl::idstring id, const std::string& text, kvl::idstring group);
    bool load_database_entry(const std::string& name, kvl::idstring group);
    bool load_file(const std::string& path, kvl::idstring group);
    // The post-processor of the calling thread when it is set and its interpreter lives.
    const kvl::ScriptRef* post_processor() const;

    std::map<kvl::idstring, std::string> _texts;
    std::map<kvl::idstring, Group> _groups;
    std::set<std::string> _loaded_sources;
    kvl::ScriptRef _main_post_processor;
    kvl::ScriptRef _loading_post_processor;
    mutable std::mutex _lock;
};
