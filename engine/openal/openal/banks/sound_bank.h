#pragma once
// SoundBank: a "soundbank" entry of the project database: its sound
// definitions by name, read from "sound" nodes, nested "group" nodes included.
#include "openal/banks/sound_definition.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/media/sound_bank.h"

#include <map>
#include <memory>
#include <vector>

namespace kvl {
class Node;
} // namespace kvl

namespace openal {

class SoundBankList;
class SoundGroupTable;
class Wave;
class WaveBankList;

// What the bank reader resolves names against.
struct SoundBankContext {
    const WaveBankList* wave_banks = nullptr;
    const SoundGroupTable* groups = nullptr;
};

class SoundBank : public kvl::SoundBank {
public:
    using Sounds = std::map<kvl::idstring, std::unique_ptr<SoundDefinition>>;

    SoundBank(SoundBankList* list, const SoundBankContext& context) : _list(list), _context(context) {}

    // Reads the bank's entry; a missing entry or a duplicate sound is a failed
    // check. Every sound name read is appended to names when it is given.
    void load(kvl::idstring name, std::vector<kvl::idstring>* names);
    void parse_nodes(const kvl::Node& node, std::vector<kvl::idstring>* names);

    kvl::idstring name() const { return _name; }
    kvl::idstring default_wavebank() const { return _default_wavebank; }
    SoundBankList* list() const { return _list; }
    const Sounds& sounds() const { return _sounds; }
    SoundDefinition* find_sound(kvl::idstring sound) const;

    // The wave of a variation; a null bank name is the bank's default wave
    // bank, or, without one, the first wave bank that holds the wave.
    Wave* resolve_wave(kvl::idstring wave, kvl::idstring wave_bank) const;

private:
    void read_sound(SoundDefinition& sound, const kvl::Node& node);
    void read_variation(SoundDefinition& sound, Variation& variation, const kvl::Node& node);

    SoundBankList* _list;
    SoundBankContext _context;
    kvl::idstring _name;
    kvl::idstring _default_wavebank;
    Sounds _sounds;
};

} // namespace openal
