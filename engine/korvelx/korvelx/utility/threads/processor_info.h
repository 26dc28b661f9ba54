#pragma once
// What the machine's processor is and how its packages, cores and logical processors
// are laid out, for the processors this process may run on. Built once, read-only after.
#include "platform/threads/cpu_mask.h"
#include "platform/system/cpu_topology.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kvl {

// A set of logical processors by kernel number; copes with any processor count.
using AffinityMask = platform::CpuMask;

struct ProcessorCore;
struct ProcessorPackage;

struct LogicalProcessor {
    AffinityMask affinity_mask; // its single processor
    uint32_t index = 0;         // in the logical-processor list
    uint8_t apic_id = 0;
    int cpu = -1;               // the kernel's number
    ProcessorCore* core = nullptr;
    ProcessorPackage* package = nullptr;
};

struct ProcessorCore {
    AffinityMask mask;
    uint32_t index = 0;
    uint32_t core_id = 0; // the kernel's core number, or the APIC id's core bits in place
    ProcessorPackage* package = nullptr;
    std::vector<uint32_t> logical_processors;
};

struct ProcessorPackage {
    AffinityMask mask;
    uint32_t index = 0;
    uint32_t package_id = 0; // the kernel's package number, or the APIC id's package bits
    std::vector<uint32_t> cores;
    std::vector<uint32_t> logical_processors;
};

class ProcessorInfo {
public:
    // Throws std::runtime_error "Processor not supported".
    ProcessorInfo();
    explicit ProcessorInfo(const platform::CpuSnapshot& snapshot);
    ~ProcessorInfo();
    ProcessorInfo(const ProcessorInfo&) = delete;
    ProcessorInfo& operator=(const ProcessorInfo&) = delete;

    // The process-wide instance, created on first use.
    static ProcessorInfo* instance();

    size_t core_count() const { return _cores.size(); }
    size_t package_count() const { return _packages.size(); }
    size_t logical_processor_count() const { return _logical.size(); }
    const ProcessorCore& core(size_t i) const { return *_cores[i]; }
    const ProcessorPackage& package(size_t i) const { return *_packages[i]; }
    const LogicalProcessor& logical_processor(size_t i) const { return *_logical[i]; }

    // Index of the logical processor the calling thread runs on; 0 when unknown.
    uint32_t current_processor() const;
    uint32_t current_core() const;

    // The processor pinned clock reads go to; claimed once per machine and process.
    AffinityMask timer_affinity_mask() const;

    bool has_feature(const std::string& name) const;

    const std::string& description() const { return _description; }
    const std::string& vendor() const { return _vendor; }
    const std::string& brand() const { return _brand; }
    const std::map<std::string, std::string>& feature_flags() const { return _feature_flags; }
    const std::map<std::string, std::string>& counts() const { return _counts; }
    const std::vector<std::string>& features() const { return _features; }
    const AffinityMask& process_affinity_mask() const { return _process_mask; }
    const AffinityMask& system_affinity_mask() const { return _system_mask; }

private:
    void build(const platform::CpuSnapshot& snapshot);
    void set_feature(const std::string& name, bool found);
    void add_logical_processor(uint8_t apic_id, int cpu, uint32_t core_id, uint32_t package_id);

    std::string _vendor;
    std::string _brand;
    std::string _description;
    AffinityMask _process_mask;
    AffinityMask _system_mask;
    std::map<std::string, std::string> _feature_flags;
    std::map<std::string, std::string> _counts;
    std::vector<std::string> _features;
    std::vector<std::unique_ptr<ProcessorPackage>> _packages;
    std::vector<std::unique_ptr<ProcessorCore>> _cores;
    std::vector<std::unique_ptr<LogicalProcessor>> _logical;
};

// Collapses runs of blanks into one and trims both ends.
std::string collapse_blanks(const std::string& text);

} // namespace kvl
