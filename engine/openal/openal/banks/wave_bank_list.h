#pragma once
// The device's wave banks, in database order, and the bytes of audio they
// hold, recomputed when a wave was loaded or unloaded since the last look.
#include "openal/banks/wave_bank.h"

#include "korvelx/collections/idstring.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace openal {

class WaveBankList {
public:
    WaveBankList() = default;
    ~WaveBankList() { clear(); }
    WaveBankList(const WaveBankList&) = delete;
    WaveBankList& operator=(const WaveBankList&) = delete;

    // Every "wavebank" entry of the database, each read anew.
    void load_all();
    void clear();
    WaveBank* find(kvl::idstring bank) const;
    // The wave in the first bank that has one of that name.
    Wave* find_wave(kvl::idstring wave) const;

    void set_changed() { _changed = true; }
    bool changed() const { return _changed; }
    // Resident and streaming bytes of every wave of every bank.
    uint64_t memory_usage();
    uint64_t resident_bytes() { memory_usage(); return _resident_bytes; }
    uint64_t streaming_bytes() { memory_usage(); return _streaming_bytes; }
    size_t size() const { return _banks.size(); }
    const std::vector<std::unique_ptr<WaveBank>>& banks() const { return _banks; }

private:
    bool _changed = true;
    uint64_t _resident_bytes = 0;
    uint64_t _streaming_bytes = 0;
    std::vector<std::unique_ptr<WaveBank>> _banks;
};

} // namespace openal
