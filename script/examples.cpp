#include "script/examples.h"

namespace scopelab {
namespace {

// Two swept generators in quadrature; the first drives the left output, both
// are mixed with the left input, low-pass filtered and averaged into two
// readouts; the last line starts a frequency-response measurement.
constexpr std::string_view kExample1 =
    "Lo_I=tg(50,2)\n"
    "Lo_Q=tg(50,1)\n"
    "Det_I=mul(Lo_I,Lch)\n"
    "Det_Q=mul(Lo_Q,Lch)\n"
    "Lch=gain(Lo_I,1)\n"
    "BB_I=iir1(Det_I,7)\n"
    "BB_Q=iir2(Det_Q,7)\n"
    "dummy=ave(BB_I,2)\n"
    "dummy=ave(BB_Q,1)\n"
    "fresp(0.160,0)\n";

// Each output is its own input minus the other input scaled by volume 1.
constexpr std::string_view kExample2 =
    "L1=gain(Lch,1)\n"
    "R1=gain(Rch,1)\n"
    "L2=volume(Lch,-1)\n"
    "R2=volume(Rch,-1)\n"
    "Lch=add(L1,R2)\n"
    "Rch=add(R1,L2)\n";

// Both channels through the graphic equaliser to the outputs, the two
// oscilloscope channels and, from the left, the spectrum.
constexpr std::string_view kExample3 =
    "L1=gain(Lch,1)\n"
    "R1=gain(Rch,1)\n"
    "L2=fir1(L1,1)\n"
    "R2=fir2(R1,1)\n"
    "ch1=gain(L2,1)\n"
    "ch2=gain(R2,1)\n"
    "Lch=gain(L2,1)\n"
    "Rch=gain(R2,1)\n"
    "spa=gain(Lch,1)\n";

// Three sines at 1000, 3000 and 5000 Hz summed, to both outputs at 0.3 and to
// the first oscilloscope channel at 0.1.
constexpr std::string_view kExample4 =
    "sig1=sin(1000,1)\n"
    "sig2=sin(3000,2)\n"
    "sig3=sin(5000,3)\n"
    "mix1=add(sig1,sig2)\n"
    "mix2=add(mix1,sig3)\n"
    "Lch=gain(mix2,0.3)\n"
    "Rch=gain(mix2,0.3)\n"
    "ch1=gain(mix2,0.1)\n";

}  // namespace

std::string_view exampleScript(int number) {
    static constexpr std::string_view kScripts[] = {kExample1, kExample2, kExample3, kExample4};
    static_assert(std::size(kScripts) == kExampleCount, "one script per example of the list");
    if (number < 1 || number > kExampleCount) return {};
    return kScripts[number - 1];
}

}  // namespace scopelab
