#include "openal/banks/sound_bank.h"

#include "openal/banks/sound_bank_list.h"
#include "openal/banks/wave_bank_list.h"

#include "korvelx/config/database/main_database.h"
#include "korvelx/config/node.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <algorithm>

namespace openal {

void SoundBank::load(kvl::idstring name, std::vector<kvl::idstring>* names) {
    _name = name;
    kvl::MainDatabase* database = kvl::MainDatabase::instance();
    const kvl::DatabaseEntry& database_entry =
        database ? database->lookup(kvl::idstring("soundbank"), name) : kvl::DatabaseEntry::invalid();
    KVL_CHECK_MSG(database_entry.valid(), "soundbank database entry " + name.to_string() + " was not found!");
    kvl::Node node;
    database->read_entry_node(database_entry, node);
    node.get_parameter(kvl::idstring("default_wavebank"), _default_wavebank);
    parse_nodes(node, names);
}

void SoundBank::parse_nodes(const kvl::Node& node, std::vector<kvl::idstring>* names) {
    for (const kvl::Node& child : node.children()) {
        const kvl::idstring tag = child.name();
        if (tag == kvl::idstring("sound")) {
            auto sound = std::make_unique<SoundDefinition>(this);
            read_sound(*sound, child);
            KVL_CHECK_MSG(_sounds[sound->name()] == NULL, "Duplicate sound '" + sound->name().to_string() +
                                                              "' in bank '" + _name.to_string() + "'");
            if (names) names->push_back(sound->name());
            _sounds[sound->name()] = std::move(sound);
        } else if (tag == kvl::idstring("group")) {
            parse_nodes(child, names);
        } else {
            kvl::log_wrn << "[OpenAL] Unknown soundbank node " << tag.to_string() << std::endl;
        }
    }
}

SoundDefinition* SoundBank::find_sound(kvl::idstring sound) const {
    const auto found = _sounds.find(sound);
    return found == _sounds.end() ? nullptr : found->second.get();
}

Wave* SoundBank::resolve_wave(kvl::idstring wave, kvl::idstring wave_bank) const {
    if (!_context.wave_banks) return nullptr;
    if (wave_bank.empty()) wave_bank = _default_wavebank;
    if (wave_bank.empty()) return _context.wave_banks->find_wave(wave);
    const WaveBank* bank = _context.wave_banks->find(wave_bank);
    if (!bank) {
        kvl::log_err << "[Sound] Cannot make wave, no wavebank named " << wave_bank.to_string() << " loaded"
                     << std::endl;
        return nullptr;
    }
    return bank->find(wave);
}

void SoundBankList::load_all(const SoundBankContext& context) {
    clear();
    kvl::MainDatabase* database = kvl::MainDatabase::instance();
    if (!database) return;
    std::vector<const kvl::DatabaseEntry*> entries;
    database->find_entries(kvl::idstring("soundbank"), entries, true);
    std::vector<kvl::idstring> bank_names;
    for (const kvl::DatabaseEntry* entry : entries) bank_names.push_back(entry->name());
    // The database returns names in interning order, which differs between
    // runs; bank indices travel between peers, so the banks go by text.
    std::sort(bank_names.begin(), bank_names.end(), kvl::IdstringTextLess());
    for (kvl::idstring name : bank_names) {
        _banks.push_back(std::make_unique<SoundBank>(this, context));
        _banks.back()->load(name, &_names);
    }
    std::sort(_names.begin(), _names.end(), kvl::IdstringTextLess());
    // Equal texts are one interned name, so repeats lie side by side.
    _names.erase(std::unique(_names.begin(), _names.end()), _names.end());
}

void SoundBankList::clear() {
    _banks.clear();
    _names.clear();
}

SoundBank* SoundBankList::find(kvl::idstring bank) const {
    for (const auto& b : _banks)
        if (b->name() == bank) return b.get();
    return nullptr;
}

} // namespace openal
