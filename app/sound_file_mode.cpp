// Switching the source to a sound file, playing it, and the progress bar.

#include "app/oscilloscope.h"

namespace scopelab {

void Oscilloscope::channelChanged(const PopupControl& sender) {
    if (switches_.samples.load() > 512) {
        showMessage(MessageKind::kSourceMode, "Select buffersize=512 to toggle file.");
        return;
    }
    const int32_t tag = sender.selectedTag();
    if (tag == 1) {
        showMessage(MessageKind::kSourceMode, "Unable to return to soundcard.");
        return;
    }
    showMessage(MessageKind::kNone, "");
    run = 0;
    // The dropped objects keep running (a playing file goes on, a running
    // card goes on calling back, its blocks discarded); they are kept until
    // termination so nothing they run into has gone away.
    cards_.dropAll();
    switches_.filesw = 1;
    cards_.openForSoundFile(cardSettings());
}

void Oscilloscope::openFile(ToggleControl& sender) {
    TryLock* lock = cards_.buttonLock();
    const bool taken = lock && lock->try_lock();
    const bool on = sender.isOn();
    if (!taken) {
        sender.setOn(!on);
        return;
    }
    if (on) {
        if (cards_.soundFile()) {
            if (cards_.soundFile()->open() != 0) {
                sender.setOn(false);
            } else {
                duration = cards_.soundFile()->duration();
                progressCount = 0;
                progress->setDoubleValue(0.0);
                run = 1;
                if (AFSoundcard* output = cards_.output()) output->start();
            }
        }
    } else {
        run = 0;
        if (cards_.soundFile()) {
            cards_.soundFile()->close();
            stopPlayback();
        }
    }
    lock->unlock();
}

void Oscilloscope::stopPlayback() {
    run = 0;
    if (AFSoundcard* output = cards_.output()) output->stop();
    progress->setDoubleValue(0.0);
}

void Oscilloscope::updateProgress() {
    const int32_t before = progressCount.fetch_add(1, std::memory_order_relaxed);
    if (before < 51) return;
    progressCount.store(0, std::memory_order_relaxed);
    AFSoundfile* f = cards_.soundFile();
    const float d = duration.load(std::memory_order_relaxed);
    if (!f || d == 0.0f) {
        progress->setDoubleValue(0.0);
        return;
    }
    progress->setDoubleValue(static_cast<double>(f->elapsed() / d));
}

}  // namespace scopelab
