#include "tests/golden/golden_runs.h"

#include <cstdint>

#include "tests/support/wav_fixture.h"

namespace scopelab::golden {
namespace {

// Every file a run writes, the exported waveform.csv included.
const std::string kAllOutputs =
    " --home @/home --output @/out.wav --tables @/tables.json --readouts @/readouts.csv --views-json @/views.json";

// With the export, the waveform.csv it wrote.
std::vector<GoldenOutput> allOutputs(bool exported) {
    std::vector<GoldenOutput> outputs = {{"out.wav", Form::kWav},
                                         {"tables.json", Form::kJson},
                                         {"readouts.csv", Form::kBytes},
                                         {"views.json", Form::kJson}};
    if (exported) outputs.push_back({"home/Documents/waveform.csv", Form::kBytes});
    return outputs;
}

std::vector<GoldenRun> makeRuns() {
    std::vector<GoldenRun> runs;
    for (int example = 1; example <= 4; ++example) {
        for (int rate : {48000, 96000, 192000}) {
            for (int block : {512, 1024, 2048}) {
                // 40 blocks: the scope and the spectrum have drawn. At one
                // rate (the export is the same code at every rate, and its
                // files are large) the export after block 20 has been written.
                const bool exported = rate == 96000;
                runs.push_back({"example" + std::to_string(example) + "_" + std::to_string(rate) + "_" +
                                    std::to_string(block),
                                "--example " + std::to_string(example) + " --rate " + std::to_string(rate) +
                                    " --block " + std::to_string(block) + " --blocks 40 --input @/input.wav" +
                                    (exported ? " --at 20:saveoscillosw=1" : "") + kAllOutputs,
                                allOutputs(exported), ""});
            }
        }
    }
    runs.push_back({"example4_overlay",
                    "--example 4 --blocks 40 --input @/input.wav --at 20:saveoscillosw=1 --overlay" + kAllOutputs,
                    allOutputs(true), ""});
    // Infinite gains: infinite numbers in the tables, and what the engine makes of them.
    runs.push_back({"script_infinities", "--script @/script.txt --blocks 8 --input @/input.wav" + kAllOutputs,
                    allOutputs(false),
                    "L1=gain(Lch,1e400)\nR1=gain(Rch,-1e400)\nLch=gain(L1,1)\nRch=gain(R1,1)\nch1=gain(L1,1)\n"});
    // Names that are not UTF-8, with a tab and quotes; a compile error.
    runs.push_back({"script_odd_names", "--script @/script.txt --blocks 4 --input @/input.wav" + kAllOutputs,
                    allOutputs(false), "\xff\tq=gain(Lch,2)\n\xc3\xa9 \"quote\"=sin(1,9)\n"});
    // Two sweeps through the loopback, calibrated after the first; the
    // response drawing exported near the end.
    std::vector<GoldenOutput> measured = allOutputs(true);
    measured.push_back({"response.frd", Form::kFrd});
    runs.push_back({"loopback_measurement",
                    "--example 1 --loopback --seconds 17.5 --at 1560:cal --at 3200:savespeanasw=1 --overlay"
                    " --response-frd @/response.frd" +
                        kAllOutputs,
                    measured, ""});
    // The precise detector's results: calibrated after the second sweep
    // (the first after start-up lacks its first point), the third written.
    runs.push_back({"precise_measurement",
                    "--example 1 --loopback --seconds 26 --at 3140:cal --overlay --home @/home"
                    " --response-frd @/response.frd --views-json @/views.json",
                    {{"response.frd", Form::kFrd}, {"views.json", Form::kJson}}, ""});
    return runs;
}

}  // namespace

void PrintTo(const GoldenRun& run, std::ostream* out) { *out << run.name; }

const std::vector<GoldenRun>& goldenRuns() {
    static const std::vector<GoldenRun> runs = makeRuns();
    return runs;
}

bool writeGoldenInput(const std::string& path) {
    testing::StereoSignal signal;
    signal.rate = 48000;
    // A 997 Hz sine by its two-term recurrence (2 cos(w) and sin(w) written
    // out), and noise from a linear congruential generator.
    const double twoCos = 1.982992084883374, sinW = 0.13013684267905246;
    double previous = 0, current = sinW;
    uint32_t state = 1;
    for (int i = 0; i < 2 * 48000; ++i) {
        signal.left.push_back(static_cast<float>(0.5 * previous));
        const double next = twoCos * current - previous;
        previous = current;
        current = next;
        state = state * 1664525u + 1013904223u;
        signal.right.push_back(static_cast<float>(static_cast<int32_t>(state) / 2147483648.0 * 0.3));
    }
    return testing::writeWav(path, signal);
}

}  // namespace scopelab::golden
