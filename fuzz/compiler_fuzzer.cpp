// libFuzzer target for the script compiler: any input compiles without a
// crash and leaves every table entry in bounds.
// Build: cmake -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DSCOPELAB_FUZZ=ON -DBUILD_TESTING=OFF
//        cmake --build build-fuzz --target scopelab_compiler_fuzzer

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/system_log.h"
#include "filters/iir_design.h"
#include "script/compiler.h"
#include "script/keywords.h"

using namespace scopelab;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        setSystemLogCapture([](std::string_view) {});
        return true;
    }();
    (void)quiet;
    static BufferNameTable names = [] {
        BufferNameTable n;
        n.setFixedNames();
        return n;
    }();
    static CommandTable commands;
    static int32_t spesw = 0, inten = 0;
    // The first byte picks the rate and block length, as the pop-ups would.
    const int32_t rate = size ? 48000 << (data[0] % 3) : 96000;
    const int32_t block = size ? 512 << ((data[0] / 3) % 3) : 512;
    IirCoefficients iir;
    CompileTarget target{names, commands, spesw, inten, rate, block,
                         [&](int32_t fc) { iir = designIirLowpass(fc, rate); }};
    const std::string_view script(reinterpret_cast<const char*>(data), size);
    const CompileResult result = compileScript(script, target);

    check(result.message.find('\n') == std::string::npos);
    // An error has a message and names a line of the script; a clean compile neither.
    check(result.ok() == result.message.empty() && result.ok() == (result.line == 0));
    check(result.line >= 0 && result.line <= static_cast<int32_t>(std::count(script.begin(), script.end(), '\n')) + 1);
    check(names.bufftotal >= 5 && names.bufftotal <= kTableCapacity);
    check(commands.commtotal >= 0 && commands.commtotal <= kTableCapacity);
    check(spesw == 0 || spesw == 1);
    for (int32_t k = 0; k < commands.commtotal; ++k) {
        check(commands.cmnd0[k] >= 1 && commands.cmnd0[k] <= kOpcodeCount);
        const int32_t d = commands.cmnd1[k];
        check((d >= 0 && d <= kLastBuffer) || d == kDiscardBuffer);
        // Rows kept from an earlier compile may name buffers whose names this
        // compile cleared, so sources are held to the table, not to bufftotal.
        for (int32_t s : {commands.cmnd2[k], commands.cmnd3[k]})
            check(s == kNoOperand || (s >= 0 && s < kTableCapacity));
    }
    check(iir.a1 == iir.a1 && iir.a2 == iir.a2 && iir.b0 == iir.b0);
    return 0;
}
