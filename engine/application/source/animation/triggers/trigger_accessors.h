#pragma once
// Finding named animation triggers inside a window of a cycle: of one
// animation, of the animations of a sequence laid end to end, or of the
// selected animation of a mix. Times are fractions of the cycle.
#include <cstdint>
#include <vector>

class BlobImage;

namespace animation {

class AnimationTriggerAccessor {
public:
    AnimationTriggerAccessor() = default;
    AnimationTriggerAccessor(const AnimationTriggerAccessor&) = default;
    AnimationTriggerAccessor& operator=(const AnimationTriggerAccessor&) = default;
    virtual ~AnimationTriggerAccessor() = default;
    // The first trigger of that name at or after from and before to.
    virtual bool find_trigger(const char* name, float from, float to, float& time) const = 0;
};

class SingleTriggerAccessor : public AnimationTriggerAccessor {
public:
    explicit SingleTriggerAccessor(const BlobImage* events = nullptr) : _events(events) {}
    void set_events(const BlobImage* events) { _events = events; }
    bool find_trigger(const char* name, float from, float to, float& time) const override;

private:
    const BlobImage* _events;
};

class SequenceTriggerAccessor : public AnimationTriggerAccessor {
public:
    // offset and length in seconds.
    void add(const BlobImage* events, float offset, float length);
    void set_total_length(float total) { _total = total; }
    bool find_trigger(const char* name, float from, float to, float& time) const override;

private:
    struct Entry {
        const BlobImage* events;
        float offset;
        float length;
    };
    std::vector<Entry> _entries;
    float _total = 0.0f;
};

class SelectTriggerAccessor : public AnimationTriggerAccessor {
public:
    // Grows the list with empty entries up to index.
    void set(uint32_t index, const BlobImage* events);
    void select(uint32_t index) { _selected = index; }
    bool find_trigger(const char* name, float from, float to, float& time) const override;

private:
    std::vector<SingleTriggerAccessor> _entries;
    uint32_t _selected = 0;
};

} // namespace animation
