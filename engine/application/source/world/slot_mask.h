#pragma once
// The 64 unit slots as a set: slot s is bit s % 32 of word s / 32. Physics
// queries, collision filters and unit searches name the slots they care
// about with one. Scripts copy it as the value "SlotMask" (8 bytes: the
// two words).
#include "korvelx/script/binding/script_value.h"

#include "lua.h"

#include <cstdint>
#include <string>

struct SlotMaskWords {
    uint32_t words[2];
};

class SlotMask : public kvl::ScriptValue<SlotMask, SlotMaskWords> {
public:
    static constexpr uint32_t TYPE_ID = 0x362752E8;
    static constexpr const char* TYPE_NAME = "SlotMask";
    static constexpr int NUM_SLOTS = 64;
    using Value = SlotMaskWords;

    // Empty: the factory's mask.
    SlotMask() : ScriptValue(SlotMaskWords{{0, 0}}) {}
    SlotMask(const SlotMaskWords& words) : ScriptValue(words) {}
    // The mask of one slot.
    explicit SlotMask(int slot);
    // Named, so that two slot numbers are never taken for the two words.
    static SlotMask from_words(uint32_t word0, uint32_t word1) { return SlotMask(SlotMaskWords{{word0, word1}}); }
    static SlotMask all() { return from_words(0xFFFFFFFFu, 0xFFFFFFFFu); }

    // A slot outside 0 to 63 fails the check "bit < NUM_SLOTS".
    bool test(int slot) const;
    void set(int slot);
    void clear(int slot);

    // Either word not zero.
    bool not_empty() const { return words[0] != 0 || words[1] != 0; }
    // "union" is taken by the language.
    SlotMask union_(const SlotMask& other) const;
    SlotMask intersection(const SlotMask& other) const;
    // This and not the other.
    SlotMask difference(const SlotMask& other) const;
    bool operator==(const SlotMask& other) const {
        return words[0] == other.words[0] && words[1] == other.words[1];
    }

    // Word 0, then word 1, 32 bits little-endian each.
    void load(kvl::Archive& archive) override;
    void save(kvl::Archive& archive) const override;

    // The slots set, ascending, blank-separated.
    std::string slot_list() const;
    // "[SlotMask 3 40]".
    std::string script_text() const;

    // The mask of the arguments first to last, each a slot number or a mask;
    // every slot when the range is empty. Another kind of argument is a
    // script error.
    static SlotMask from_script_arguments(lua_State* L, int first, int last);
    // The slots named by blank-separated whole numbers; an empty text gives
    // the default words. A word that is no number fails its check.
    static SlotMask from_string(const std::string& text, const SlotMaskWords& default_words);

    static void register_script_methods(kvl::script::ClassBinding<SlotMask>& binding);
};
