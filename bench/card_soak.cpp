// scopelab_card_soak: a long run of a sound-card pair under a heavy FIR load,
// counting xruns. Run by hand, for example on a dummy JACK server:
//   jackd --no-realtime -d dummy -r 192000 -p 2048 &
//   scopelab_card_soak 600 192000 2048 2048
// (seconds, rate, block length, FIR taps per channel). Prints the output
// underruns and overflows, the input overruns and the heaviest block's
// processing time as a share of the block period.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "base/controls.h"
#include "audio/device_choice.h"
#include "audio/portaudio_library.h"

using namespace scopelab;
using Clock = std::chrono::steady_clock;

namespace {

// Direct-form FIR on both channels, then the block goes to the output card.
class FirLoad : public AFSoundcardDelegate {
public:
    FirLoad(int taps, int block) : taps_(taps), history_(2, std::vector<float>(static_cast<size_t>(taps + block))) {
        for (int k = 0; k < taps; ++k) coeff_.push_back(1.0f / static_cast<float>(taps) * ((k % 7) - 3));
    }
    void inputReceivedFromSoundcard(AFSoundcard* card, float* const* buffers, int32_t count, int32_t n) override {
        if (card != input) return;
        const auto began = Clock::now();
        for (int c = 0; c < 2; ++c) {
            std::vector<float>& h = history_[static_cast<size_t>(c)];
            std::copy(h.end() - taps_, h.end(), h.begin());  // keep the last taps-1 inputs
            std::copy(buffers[c], buffers[c] + n, h.begin() + taps_);
            for (int j = 0; j < n; ++j) {
                float acc = 0.0f;
                const float* x = h.data() + taps_ + j;
                for (int k = 0; k < taps_; ++k) acc += coeff_[static_cast<size_t>(k)] * x[-k];
                buffers[c][j] = acc;
            }
        }
        output->pushBuffers(buffers, count, n, card->rateScalar());
        const double took = std::chrono::duration<double>(Clock::now() - began).count();
        double seen = heaviest.load();
        while (took > seen && !heaviest.compare_exchange_weak(seen, took)) {
        }
        blocks.fetch_add(1);
    }
    AFSoundcard* input = nullptr;
    AFSoundcard* output = nullptr;
    std::atomic<double> heaviest{0};
    std::atomic<long> blocks{0};

private:
    int taps_;
    std::vector<float> coeff_;
    std::vector<std::vector<float>> history_;
};

bool chooseJack(PopupControl& menu) { return selectDevice(menu, "JACK"); }

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    const int rate = argc > 2 ? std::atoi(argv[2]) : 192000;
    const int block = argc > 3 ? std::atoi(argv[3]) : 2048;
    const int taps = argc > 4 ? std::atoi(argv[4]) : 2048;
    if (!(seconds > 0) || rate <= 0 || block <= 0 || block > 2500 || taps <= 0 || taps > 4096) {
        std::fprintf(stderr, "usage: scopelab_card_soak [seconds] [rate] [block<=2500] [taps<=4096]\n");
        return 2;
    }
    PortAudioLibrary library;
    library.setMessageHandler([](const std::string& m) { std::fprintf(stderr, "scopelab_card_soak: %s\n", m.c_str()); });
    auto manager = library.createManager();
    auto input = manager->newInputSoundcard();
    auto output = manager->newOutputSoundcard();
    FirLoad load(taps, block);
    load.input = input.get();
    load.output = output.get();
    PopupControl inMenu, outMenu;
    for (AFSoundcard* card : {input.get(), output.get()}) {
        card->setResamplingRate(static_cast<float>(rate));
        card->setBufferLength(block);
        card->setDelegate(&load);
    }
    input->setManagedDeviceMenu(&inMenu);
    output->setManagedDeviceMenu(&outMenu);
    if (!chooseJack(inMenu) || !chooseJack(outMenu)) std::fprintf(stderr, "scopelab_card_soak: no JACK device, using the defaults\n");
    output->start();
    input->start();
    const auto began = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // Counted while both still run: once the input stops, the output starves.
    const CardCounters in = input->counters(), out = output->counters();
    const double wall = std::chrono::duration<double>(Clock::now() - began).count();
    input->stop();
    output->stop();
    std::printf("scopelab_card_soak: %ld blocks of %d at %d in %.1f s, %d taps: %llu underruns, %llu overflows, "
                "%llu input overruns, heaviest block %.1f%% of its period\n",
                load.blocks.load(), block, rate, wall, taps, static_cast<unsigned long long>(out.underruns),
                static_cast<unsigned long long>(out.overflows), static_cast<unsigned long long>(in.overflows),
                100.0 * load.heaviest.load() * rate / block);
    return out.underruns + out.overflows + in.overflows == 0 ? 0 : 1;
}
