#pragma once
// The sound cards and sound files as the block cycle sees them: a card calls
// its delegate once per block, the cycle pushes the processed block into the
// output card and, in sound-file mode, takes the file's next block. audio/
// holds the implementations; app/audio_library.h adds the factory.
//
// Thread safety: a card calls its delegate's inputReceivedFromSoundcard on the
// card's own audio thread. start/stop and the set-up calls come from the GUI
// thread; once stop() (or the card's destructor) has returned, the card makes no
// further callback. pushBuffers and rateScalar are called from inside the
// callback. A sound file's getBuffers is called on the audio thread; open,
// close and duration on the GUI thread; elapsed on either.

#include <cstdint>

#include "engine/path_latency.h"

namespace scopelab {

class PopupControl;
class AFSoundcard;

class AFSoundcardDelegate {
public:
    virtual ~AFSoundcardDelegate() = default;
    // Once per block: buffers[0] is the left channel, buffers[1] the right,
    // each `samples` floats. The delegate may overwrite both.
    virtual void inputReceivedFromSoundcard(AFSoundcard* card, float* const* buffers,
                                            int32_t numberOfBuffers, int32_t samples) = 0;
};

// What a card has counted since it was made, for the window's status line.
struct CardCounters {
    uint64_t blocks = 0;      // blocks delivered (input) or pushed (output)
    uint64_t underruns = 0;   // output: the device found too little and played silence
    uint64_t overflows = 0;   // output: samples dropped to keep latency short; input: device overruns
    // Output: the slack kept beyond the device's period now and the most it
    // may grow to, in seconds (< 0: the card keeps none it knows of).
    double slackSeconds = -1, slackBoundSeconds = -1;
    // Of the dropouts counted, those found only some time after they came
    // (periods a stream lost without a flag, found against the clock), and
    // how far back (seconds) the last of them may lie.
    uint64_t foundLate = 0;
    double foundLateBySeconds = 0;
    // Blocks in one device period when the card runs periods of more than
    // one block (its safety level asks a longer period), else 1.
    int32_t periodBlocks = 1;
    // A JACK server's period in seconds when it runs shorter than the
    // safety level's least period (the server chooses it, not the card: a
    // busy machine can wake its threads later than that), else 0.
    double shortServerPeriodSeconds = 0;
    double leastPeriodSeconds = 0;  // the level's least period, with the above
    // The stream's thread: 1 real-time scheduling, 0 normal, -1 not known yet.
    int realtime = -1;
    // The card's share of the path latency the program knows (not known:
    // while the stream is not open, or an output pacer has not played yet).
    PathLatency latency;
};

class AFSoundcard {
public:
    virtual ~AFSoundcard() = default;
    virtual void setResamplingRate(float hertz) = 0;
    virtual void setBufferLength(int32_t samples) = 0;
    // How much margin against a late cycle to keep (1 low latency, 2 normal,
    // 3 safe): a device period of at least the level's time where the card
    // chooses the period, and for an output the slack it keeps; taken at the
    // next start.
    virtual void setSafety(int32_t /*level*/) {}
    virtual void setManagedDeviceMenu(PopupControl* menu) = 0;
    virtual void setDelegate(AFSoundcardDelegate* delegate) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual double rateScalar() = 0;
    virtual void pushBuffers(float* const* buffers, int32_t numberOfBuffers, int32_t samples,
                             double rateScalar) = 0;
    // Any thread.
    virtual CardCounters counters() const { return {}; }
};

class AFSoundfile {
public:
    virtual ~AFSoundfile() = default;
    virtual void setResamplingRate(float hertz) = 0;
    // 0 when a file was opened; the library chooses the file.
    virtual int32_t open() = 0;
    virtual void close() = 0;
    virtual float duration() = 0;
    virtual float elapsed() = 0;
    // The buffers receive the file's next block.
    virtual void getBuffers(float* const* buffers, int32_t numberOfBuffers, int32_t samples) = 0;
    // Any thread: how many times a file could not be opened or was read
    // wrong (cut short, a decode error); each was reported as a message.
    virtual uint64_t failures() const { return 0; }
};

}  // namespace scopelab
