#pragma once
// What the start-up reports its progress to: a splash screen, or with "-s"
// an indicator that ignores everything.

class ProgressIndicator {
public:
    virtual ~ProgressIndicator() = default;
    virtual void set_total(int steps) = 0;
    virtual void set_progress(int steps_done) = 0;
};

class NullProgressIndicator : public ProgressIndicator {
public:
    void set_total(int) override {}
    void set_progress(int) override {}
};
