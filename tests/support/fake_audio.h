#pragma once
// A scripted audio library for tests: cards and sound files that record every
// call into one event list, and a way to deliver a block from the input card.

#include <memory>
#include <string>
#include <vector>

#include "app/audio_library.h"
#include "views/display.h"
#include "views/speana.h"

namespace scopelab::testing {

struct EventLog {
    std::vector<std::string> events;
    void add(std::string e) { events.push_back(std::move(e)); }
    void clear() { events.clear(); }
    bool contains(const std::string& e) const;
};

class FakeCard : public AFSoundcard {
public:
    FakeCard(EventLog& log, std::string name) : log_(log), name_(std::move(name)) {}
    ~FakeCard() override { log_.add(name_ + ".release"); }
    void setResamplingRate(float hertz) override;
    void setBufferLength(int32_t samples) override;
    void setSafety(int32_t level) override { outputSafety = level; }  // not logged
    void setManagedDeviceMenu(PopupControl*) override { log_.add(name_ + ".setManagedDeviceMenu"); }
    void setDelegate(AFSoundcardDelegate* d) override {
        delegate = d;
        log_.add(name_ + ".setDelegate");
    }
    void start() override { log_.add(name_ + ".start"); }
    void stop() override { log_.add(name_ + ".stop"); }
    double rateScalar() override {
        log_.add(name_ + ".rateScalar");
        return 1.25;
    }
    void pushBuffers(float* const* buffers, int32_t numberOfBuffers, int32_t samples, double scalar) override;
    CardCounters counters() const override { return counted; }

    // Delivers one block through the delegate, as the library would.
    void deliver(std::vector<float>& left, std::vector<float>& right);

    AFSoundcardDelegate* delegate = nullptr;
    int32_t outputSafety = 0;  // the last level set, 0 when none was
    CardCounters counted;  // what counters() gives (the test's thread only)
    std::vector<float> pushedLeft, pushedRight;
    double pushedScalar = 0;
    int pushes = 0;

private:
    EventLog& log_;
    std::string name_;
};

class FakeSoundfile : public AFSoundfile {
public:
    explicit FakeSoundfile(EventLog& log) : log_(log) {}
    ~FakeSoundfile() override { log_.add("file.release"); }
    void setResamplingRate(float) override { log_.add("file.setResamplingRate"); }
    int32_t open() override {
        log_.add("file.open");
        return openAnswer;
    }
    void close() override { log_.add("file.close"); }
    int32_t openAnswer = 0;
    float duration() override { return 10.0f; }
    float elapsed() override { return 2.5f; }
    void getBuffers(float* const* buffers, int32_t numberOfBuffers, int32_t samples) override;
    float fill = 0.75f;  // every sample the file yields

private:
    EventLog& log_;
};

class FakeLibrary : public AudioLibrary {
public:
    std::unique_ptr<AFManager> createManager() override;
    std::unique_ptr<AFSoundfile> createSoundfileAsInput() override;

    EventLog log;
    FakeCard* lastInput = nullptr;
    FakeCard* lastOutput = nullptr;
    FakeSoundfile* lastSoundfile = nullptr;
    int managers = 0;
};

// Views that record the hand-offs they receive.
class RecordingDisplay : public Display {
public:
    explicit RecordingDisplay(EventLog& log) : log_(log) {}
    void oscillo(const float* a, const float* b, int32_t count) override;
    void xyscope(const float* a, const float* b, int32_t count) override;
    void savewavefile(std::string_view line) override;
    std::vector<float> lastA, lastB;
    std::vector<std::string> lines;

private:
    EventLog& log_;
};

class RecordingSpeana : public Speana {
public:
    explicit RecordingSpeana(EventLog& log) : log_(log) {}
    void calcFFT(const float* re, const float* im, int32_t dataLength, int32_t smplrate) override;
    void network(const float* pha, const float* mag, int32_t count) override;
    std::vector<float> lastSpa;

private:
    EventLog& log_;
};

}  // namespace scopelab::testing
