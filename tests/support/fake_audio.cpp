/*
 * Stands in for the audio library and the views, writing calls as text into one shared EventLog so
 * a test can check their order across cards, files and views. FakeLibrary makes managers, which
 * make the cards, and it keeps plain pointers to the newest card of each direction and the newest
 * sound file. Through these a test inspects or drives objects that somebody else owns.
 */
#include "tests/support/fake_audio.h"

#include <algorithm>

namespace scopelab::testing {

// Matches whole entries, so "in.setBufferLength" does not find "in.setBufferLength 512".
bool EventLog::contains(const std::string& e) const {
    return std::find(events.begin(), events.end(), e) != events.end();
}

void FakeCard::setResamplingRate(float hertz) {
    // The rate is cut to a whole number: 44100.0 is logged as "44100".
    log_.add(name_ + ".setResamplingRate " + std::to_string(static_cast<int>(hertz)));
}

void FakeCard::setBufferLength(int32_t samples) { log_.add(name_ + ".setBufferLength " + std::to_string(samples)); }

// Reads two channels whatever count is passed, so `buffers` needs at least two. The samples are
// copied and replace those of the previous push.
void FakeCard::pushBuffers(float* const* buffers, int32_t, int32_t samples, double scalar) {
    log_.add(name_ + ".pushBuffers");
    pushedLeft.assign(buffers[0], buffers[0] + samples);
    pushedRight.assign(buffers[1], buffers[1] + samples);
    pushedScalar = scalar;
    ++pushes;
}

// The length of `left` sets the block length, so `right` must be at least as long. The delegate
// runs on the calling thread and gets the vectors' own storage; without a delegate nothing
// happens.
void FakeCard::deliver(std::vector<float>& left, std::vector<float>& right) {
    float* buffers[2] = {left.data(), right.data()};
    if (delegate) delegate->inputReceivedFromSoundcard(this, buffers, 2, static_cast<int32_t>(left.size()));
}

void FakeSoundfile::getBuffers(float* const* buffers, int32_t numberOfBuffers, int32_t samples) {
    log_.add("file.getBuffers");
    for (int32_t c = 0; c < numberOfBuffers; ++c) std::fill(buffers[c], buffers[c] + samples, fill);
}

namespace {
class FakeManager : public AFManager {
public:
    explicit FakeManager(FakeLibrary& lib) : lib_(lib) {}
    std::unique_ptr<AFSoundcard> newInputSoundcard() override {
        auto card = std::make_unique<FakeCard>(lib_.log, "in");
        // Does not own the card: the pointer dangles once the holder of the returned card destroys
        // it.
        lib_.lastInput = card.get();
        lib_.log.add("newInputSoundcard");
        return card;
    }
    std::unique_ptr<AFSoundcard> newOutputSoundcard() override {
        auto card = std::make_unique<FakeCard>(lib_.log, "out");
        lib_.lastOutput = card.get();
        lib_.log.add("newOutputSoundcard");
        return card;
    }

private:
    // A reference, so the library must outlive its managers.
    FakeLibrary& lib_;
};
}  // namespace

std::unique_ptr<AFManager> FakeLibrary::createManager() {
    ++managers;
    log.add("createManager");
    return std::make_unique<FakeManager>(*this);
}

std::unique_ptr<AFSoundfile> FakeLibrary::createSoundfileAsInput() {
    auto file = std::make_unique<FakeSoundfile>(log);
    lastSoundfile = file.get();
    log.add("createSoundfile");
    return file;
}

void RecordingDisplay::oscillo(const float* a, const float* b, int32_t count) {
    log_.add("oscillo");
    lastA.assign(a, a + count);
    lastB.assign(b, b + count);
}

void RecordingDisplay::xyscope(const float* a, const float* b, int32_t count) {
    log_.add("xyscope");
    lastA.assign(a, a + count);
    lastB.assign(b, b + count);
}

void RecordingDisplay::savewavefile(std::string_view line) {
    // Only the "clr" line enters the event log, while `lines` keeps a copy of every line.
    if (line == "clr") log_.add("savewave");
    lines.emplace_back(line);
}

void RecordingSpeana::calcFFT(const float* re, const float*, int32_t dataLength, int32_t) {
    log_.add("calcFFT");
    lastSpa.assign(re, re + dataLength);
}

void RecordingSpeana::network(const float*, const float*, int32_t) { log_.add("network"); }

}  // namespace scopelab::testing
