#include "openal/banks/wave_bank.h"

#include "openal/banks/wave_bank_list.h"

#include "korvelx/config/database/main_database.h"
#include "korvelx/config/node.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/layered/filestreamer.h"
#include "korvelx/utility/log.h"

#include <algorithm>

namespace openal {

void WaveBank::load(kvl::idstring name) {
    _name = name;
    kvl::MainDatabase* database = kvl::MainDatabase::instance();
    const kvl::DatabaseEntry& entry =
        database ? database->lookup(kvl::idstring("wavebank"), name) : kvl::DatabaseEntry::invalid();
    KVL_CHECK_MSG(entry.valid(), "wavebank database entry " + name.to_string() + " was not found!");
    kvl::Node node;
    database->read_entry_node(entry, node);
    parse_nodes(node);
}

void WaveBank::parse_nodes(const kvl::Node& node) {
    for (const kvl::Node& child : node.children()) {
        const kvl::idstring tag = child.name();
        if (tag == kvl::idstring("wave")) {
            auto wave = std::make_unique<Wave>(this);
            wave->read(child);
            const kvl::idstring wave_name = wave->name();
            auto& slot = _waves[wave_name];
            if (slot)
                kvl::log_err << "[OpenAL] Duplicate wave '" << wave_name.to_string() << "' in bank '"
                             << _name.to_string() << "'." << std::endl;
            // The old wave of that name goes, with its buffer.
            slot = std::move(wave);
        } else if (tag == kvl::idstring("group")) {
            parse_nodes(child);
        } else {
            kvl::log_wrn << "[OpenAL] Unknown wavebank node " << tag.to_string() << std::endl;
        }
    }
}

Wave* WaveBank::find(kvl::idstring wave) const {
    const auto found = _waves.find(wave);
    return found == _waves.end() ? nullptr : found->second.get();
}

void WaveBankList::load_all() {
    clear();
    kvl::MainDatabase* database = kvl::MainDatabase::instance();
    if (!database) return;
    std::vector<const kvl::DatabaseEntry*> entries;
    database->find_entries(kvl::idstring("wavebank"), entries, true);
    std::vector<kvl::idstring> names;
    for (const kvl::DatabaseEntry* entry : entries) names.push_back(entry->name());
    for (kvl::idstring name : names) {
        auto bank = std::make_unique<WaveBank>(this);
        bank->load(name);
        _banks.push_back(std::move(bank));
    }
    _changed = true;
}

void WaveBankList::clear() {
    _banks.clear();
    _changed = true;
}

WaveBank* WaveBankList::find(kvl::idstring bank) const {
    for (const auto& b : _banks)
        if (b->name() == bank) return b.get();
    return nullptr;
}

Wave* WaveBankList::find_wave(kvl::idstring wave) const {
    for (const auto& b : _banks)
        if (Wave* found = b->find(wave)) return found;
    return nullptr;
}

uint64_t WaveBankList::memory_usage() {
    if (_changed) {
        _changed = false;
        _resident_bytes = 0;
        _streaming_bytes = 0;
        for (const auto& bank : _banks) {
            for (const auto& [name, wave] : bank->waves()) {
                if (wave->has_buffer()) {
                    ALint size = 0;
                    alGetBufferi(wave->buffer(), AL_SIZE, &size);
                    _resident_bytes += static_cast<uint64_t>(std::max(size, 0));
                }
                const kvl::FileRequest* request = wave->request();
                if (request && (request->status() == kvl::REQSTAT_LOADED || request->completed()))
                    _resident_bytes += request->size();
                if (wave->stream()) _streaming_bytes += wave->stream()->memory_usage();
            }
        }
    }
    return _resident_bytes + _streaming_bytes;
}

} // namespace openal
