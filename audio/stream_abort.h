#pragma once
// Ending a PortAudio stream whose device went away under it.
//
// Pa_AbortStream cancels the stream's callback thread and joins it. When a
// device fails in the middle of a period (a sound server that stopped under
// its ALSA plugin), PortAudio's ALSA host keeps that thread spinning on the
// failing device with cancellation disabled, so the join would wait forever.
// While the abort waits, the thread is sent a signal whose handler enables
// cancellation again; the thread then ends at its next cancellation point
// (which its loop reaches at once) and the abort returns.
//
// The threads to nudge are those that Pa_StartStream made (found by the
// process's task list before and after it), so a stream whose callback never
// ran can be ended too; a thread that is not the callback thread only gets
// its cancellation enabled, which changes nothing for a thread nobody cancels.
//
// Thread safety: the thread that owns the stream calls everything but
// ended(), which the callback thread calls as it exits (the stream's finished
// callback, outside any block).

#include <portaudio.h>
#include <sys/types.h>

#include <mutex>
#include <vector>

namespace scopelab {

class StreamAbort {
public:
    // Pa_StartStream(stream), noting the threads it made.
    PaError start(PaStream* stream);
    void ended();
    // Pa_AbortStream(stream), nudging a callback thread that does not end.
    void abort(PaStream* stream);

private:
    std::vector<pid_t> threads_;
    std::mutex mutex_;  // orders a signal before the thread's exit
    bool ended_ = false;
};

}  // namespace scopelab
