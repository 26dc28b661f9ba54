#include "world/slot_mask.h"

#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/binding/var.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/little_endian.h"

#include <cerrno>
#include <cstdlib>

namespace {
namespace slot_mask_detail {

// Negative slots fail the same check as slots above 63.
void check_slot(long long slot) {
    if (slot < 0 || slot >= SlotMask::NUM_SLOTS)
        kvl::throw_check_failure("engine/application/source/slotmask", __LINE__, "bit < NUM_SLOTS",
                                 "slot " + std::to_string(slot));
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

} // namespace slot_mask_detail
} // namespace

SlotMask::SlotMask(int slot) : SlotMask() { set(slot); }

bool SlotMask::test(int slot) const {
    slot_mask_detail::check_slot(slot);
    return (words[slot / 32] >> (slot % 32) & 1u) != 0;
}

void SlotMask::set(int slot) {
    slot_mask_detail::check_slot(slot);
    words[slot / 32] |= 1u << (slot % 32);
}

void SlotMask::clear(int slot) {
    slot_mask_detail::check_slot(slot);
    words[slot / 32] &= ~(1u << (slot % 32));
}

SlotMask SlotMask::union_(const SlotMask& other) const {
    return from_words(words[0] | other.words[0], words[1] | other.words[1]);
}

SlotMask SlotMask::intersection(const SlotMask& other) const {
    return from_words(words[0] & other.words[0], words[1] & other.words[1]);
}

SlotMask SlotMask::difference(const SlotMask& other) const {
    return from_words(words[0] & ~other.words[0], words[1] & ~other.words[1]);
}

void SlotMask::load(kvl::Archive& archive) {
    const uint32_t word0 = kvl::read_u32_le(archive);
    const uint32_t word1 = kvl::read_u32_le(archive);
    words[0] = word0;
    words[1] = word1;
}

void SlotMask::save(kvl::Archive& archive) const {
    kvl::write_u32_le(archive, words[0]);
    kvl::write_u32_le(archive, words[1]);
}

std::string SlotMask::slot_list() const {
    std::string text;
    for (int slot = 0; slot < NUM_SLOTS; ++slot) {
        if (!test(slot)) continue;
        if (!text.empty()) text += ' ';
        text += std::to_string(slot);
    }
    return text;
}

std::string SlotMask::script_text() const { return "[SlotMask " + slot_list() + "]"; }

SlotMask SlotMask::from_script_arguments(lua_State* L, int first, int last) {
    if (last < first)
        return all();
    SlotMask mask;
    for (int index = first; index <= last; ++index) {
        SlotMask other;
        if (kvl::script::value_copy(L, index, other))
            mask = mask.union_(other);
        else if (lua_type(L, index) == LUA_TNUMBER)
            // One outside the 64 slots is the script's mistake, not a failed check.
            mask.set(static_cast<int>(kvl::script::number_in_range(L, index, "SlotMask", "slot", 0.0f, 63.0f)));
        else
            kvl::script::throw_wrong_value_argument(L, index, TYPE_NAME);
    }
    return mask;
}

SlotMask SlotMask::from_string(const std::string& text, const SlotMaskWords& default_words) {
    if (text.empty())
        return SlotMask(default_words);
    SlotMask mask;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && slot_mask_detail::is_blank(text[at])) ++at;
        if (at == text.size()) break;
        size_t end = at;
        while (end < text.size() && !slot_mask_detail::is_blank(text[end])) ++end;
        const std::string word = text.substr(at, end - at);
        char* stop = nullptr;
        errno = 0;
        const long slot = std::strtol(word.c_str(), &stop, 10);
        if (*stop != '\0' || errno != 0)
            kvl::throw_check_failure("engine/application/source/slotmask", __LINE__, "slot_number",
                                     "not a slot number: " + word);
        slot_mask_detail::check_slot(slot);
        mask.set(static_cast<int>(slot));
        at = end;
    }
    return mask;
}
