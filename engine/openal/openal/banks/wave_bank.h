#pragma once
// WaveBank: a "wavebank" entry of the project database: its waves by name,
// read from "wave" nodes, nested "group" nodes included.
#include "openal/banks/wave.h"

#include "korvelx/collections/idstring.h"

#include <map>
#include <memory>

namespace kvl {
class Node;
} // namespace kvl

namespace openal {

class WaveBankList;

class WaveBank {
public:
    using Waves = std::map<kvl::idstring, std::unique_ptr<Wave>, kvl::IdstringTextLess>;

    explicit WaveBank(WaveBankList* list) : _list(list) {}

    // Reads the bank's entry; a missing entry is a failed check.
    void load(kvl::idstring name);
    void parse_nodes(const kvl::Node& node);

    kvl::idstring name() const { return _name; }
    WaveBankList* list() const { return _list; }
    const Waves& waves() const { return _waves; }
    Wave* find(kvl::idstring wave) const;

private:
    WaveBankList* _list;
    kvl::idstring _name;
    Waves _waves;
};

} // namespace openal
