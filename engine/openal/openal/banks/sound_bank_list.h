#pragma once
// The device's sound banks, in database order, and every sound name they
// define, once each and sorted by text: the device numbers sounds by their
// place in that list.
#include "openal/banks/sound_bank.h"

#include "korvelx/collections/idstring.h"

#include <memory>
#include <vector>

namespace openal {

class SoundBankList {
public:
    // Every "soundbank" entry of the database, each read anew; the wave banks
    // must be loaded first, so that waves resolve.
    void load_all(const SoundBankContext& context);
    void clear();
    // The first bank of that name in list order, or null.
    SoundBank* find(kvl::idstring bank) const;

    const std::vector<std::unique_ptr<SoundBank>>& banks() const { return _banks; }
    const std::vector<kvl::idstring>& names() const { return _names; }

private:
    std::vector<std::unique_ptr<SoundBank>> _banks;
    std::vector<kvl::idstring> _names;
};

} // namespace openal
