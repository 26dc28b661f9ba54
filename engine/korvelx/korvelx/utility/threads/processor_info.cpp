#include "korvelx/utility/threads/processor_info.h"

#include "korvelx/utility/crash/crash_callbacks.h"
#include "platform/threads/thread.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

namespace kvl {

namespace {

constexpr const char* kNotSupported = "Processor not supported";

std::string upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool bit(uint32_t value, unsigned n) { return (value >> n) & 1u; }

// Bits needed to number x values (0 for one value).
unsigned width(uint32_t x) {
    unsigned w = 0;
    uint32_t v = x > 0 ? x - 1 : 0;
    while (v) {
        ++w;
        v >>= 1;
    }
    return w;
}

uint8_t byte_mask_from(unsigned from, unsigned to) {
    uint32_t mask = 0;
    for (unsigned b = from; b < to && b < 8; ++b)
        mask |= 1u << b;
    return static_cast<uint8_t>(mask);
}

std::string registers_text(std::initializer_list<uint32_t> words) {
    std::string text;
    for (uint32_t w : words)
        text.append(reinterpret_cast<const char*>(&w), 4);
    return text;
}

} // namespace

std::string collapse_blanks(const std::string& text) {
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (c == ' ') {
            blank = true;
            continue;
        }
        if (blank && !out.empty())
            out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

ProcessorInfo::ProcessorInfo() {
    build(platform::read_cpu_snapshot());
    set_system_information("CPU", _description);
}

ProcessorInfo::ProcessorInfo(const platform::CpuSnapshot& snapshot) { build(snapshot); }

ProcessorInfo::~ProcessorInfo() {
    _packages.clear();
    _cores.clear();
    _logical.clear();
}

ProcessorInfo* ProcessorInfo::instance() {
    static ProcessorInfo* info = new ProcessorInfo();
    return info;
}

void ProcessorInfo::set_feature(const std::string& name, bool found) {
    const std::string key = upper(name);
    if (found && std::find(_features.begin(), _features.end(), key) == _features.end())
        _features.push_back(key);
    _feature_flags["HAS_" + key] = found ? "yes" : "no";
}

void ProcessorInfo::build(const platform::CpuSnapshot& s) {
    const uint32_t basic = s.leaf0.eax;
    const uint32_t extended = s.leaf80000000.eax;
    if (basic < 1)
        throw std::runtime_error(kNotSupported);

    _vendor = registers_text({s.leaf0.ebx, s.leaf0.edx, s.leaf0.ecx});
    const bool intel = _vendor == "GenuineIntel";
    const bool amd = _vendor == "AuthenticAMD";
    if (amd && extended < 0x80000008u)
        throw std::runtime_error(kNotSupported);

    if (extended >= 0x80000004u) {
        std::string raw;
        for (const auto& r : s.brand)
            raw += registers_text({r.eax, r.ebx, r.ecx, r.edx});
        raw.resize(std::strlen(raw.c_str()));
        _brand = collapse_blanks(raw);
    } else {
        _brand = _vendor;
    }

    const uint32_t ecx = s.leaf1.ecx, edx = s.leaf1.edx;
    const bool sse = bit(edx, 25), sse2 = bit(edx, 26);
    const bool sse3 = sse && sse2 && bit(ecx, 0);
    const bool ssse3 = sse3 && bit(ecx, 9);
    const bool sse41 = ssse3 && bit(ecx, 19);
    const bool sse42 = sse41 && intel && bit(ecx, 20);
    const bool sse5 = amd && ssse3 && extended > 0x80000000u && bit(s.leaf80000001.ecx, 11);
    set_feature("sse", sse);
    set_feature("sse2", sse2);
    set_feature("sse3", sse3);
    set_feature("ssse3", ssse3);
    set_feature("sse4.1", sse41);
    set_feature("sse4.2", sse42);
    set_feature("sse5", sse5);

    if (!s.affinity_known)
        throw std::runtime_error(kNotSupported);
    _process_mask = s.process_mask;
    _system_mask = s.system_mask;
    _counts["Available LP"] = std::to_string(s.online_cpus);

    for (const platform::LogicalCpuFacts& cpu : s.cpus) {
        const uint8_t apic_id = static_cast<uint8_t>(cpu.leaf1.ebx >> 24);
        if (cpu.core_id >= 0 && cpu.package_id >= 0) {
            // The kernel's numbering is right where the legacy CPUID leaves miscount.
            add_logical_processor(apic_id, cpu.cpu, static_cast<uint32_t>(cpu.core_id),
                                  static_cast<uint32_t>(cpu.package_id));
            continue;
        }
        uint32_t lp = 1, cores = 1;
        if (bit(cpu.leaf1.edx, 28)) {
            lp = (cpu.leaf1.ebx >> 16) & 0xFF;
            if (amd) {
                const uint32_t k = (cpu.leaf80000008.ecx >> 12) & 0xF;
                if (k != 0) {
                    lp = 1u << k;
                    cores = lp;
                } else if (bit(cpu.leaf80000001.ecx, 1)) {
                    lp = lp + 1;
                    cores = lp;
                }
            } else {
                cores = basic >= 4 ? ((cpu.leaf4.eax >> 26) & 0x3F) + 1 : lp;
            }
        }
        if (lp == 0)
            lp = 1;
        if (cores == 0)
            cores = 1;
        const uint32_t threads_per_core = std::max<uint32_t>(1, lp / cores);
        const unsigned thread_width = width(threads_per_core);
        const uint8_t core_bits = apic_id & byte_mask_from(thread_width, thread_width + width(cores));
        const uint8_t package_bits = apic_id & byte_mask_from(width(lp), 8);
        add_logical_processor(apic_id, cpu.cpu, core_bits, package_bits);
    }

    std::string d = _brand + " (";
    if (_packages.size() >= 2)
        d += std::to_string(_packages.size()) + " sockets, ";
    d += std::to_string(_cores.size()) + (_cores.size() == 1 ? " core)" : " cores)");
    for (const std::string& f : _features)
        d += "; " + f;
    _description = d;
}

void ProcessorInfo::add_logical_processor(uint8_t apic_id, int cpu, uint32_t core_id, uint32_t package_id) {
    ProcessorPackage* package = nullptr;
    for (auto& p : _packages)
        if (p->package_id == package_id)
            package = p.get();
    if (!package) {
        _packages.push_back(std::make_unique<ProcessorPackage>());
        package = _packages.back().get();
        package->index = static_cast<uint32_t>(_packages.size() - 1);
        package->package_id = package_id;
    }
    ProcessorCore* core = nullptr;
    for (uint32_t i : package->cores)
        if (_cores[i]->core_id == core_id)
            core = _cores[i].get();
    if (!core) {
        _cores.push_back(std::make_unique<ProcessorCore>());
        core = _cores.back().get();
        core->index = static_cast<uint32_t>(_cores.size() - 1);
        core->core_id = core_id;
        core->package = package;
        package->cores.push_back(core->index);
    }
    auto lp = std::make_unique<LogicalProcessor>();
    lp->affinity_mask = AffinityMask::of(cpu);
    lp->index = static_cast<uint32_t>(_logical.size());
    lp->apic_id = apic_id;
    lp->cpu = cpu;
    lp->core = core;
    lp->package = package;
    core->mask |= lp->affinity_mask;
    package->mask |= lp->affinity_mask;
    core->logical_processors.push_back(lp->index);
    package->logical_processors.push_back(lp->index);
    _logical.push_back(std::move(lp));
}

uint32_t ProcessorInfo::current_processor() const {
    const int cpu = platform::current_cpu();
    for (const auto& lp : _logical)
        if (lp->cpu == cpu)
            return lp->index;
    return 0;
}

uint32_t ProcessorInfo::current_core() const {
    if (_logical.empty())
        return 0;
    return _logical[current_processor()]->core->index;
}

bool ProcessorInfo::has_feature(const std::string& name) const {
    return std::find(_features.begin(), _features.end(), upper(name)) != _features.end();
}

} // namespace kvl
