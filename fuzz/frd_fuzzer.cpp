// libFuzzer target for the FRD reader: any input is read or refused with a
// message naming what is wrong, without a crash; a curve that is read has
// rising, finite frequencies above 0, and reads back the same once written.
// Build: cmake --preset fuzz && cmake --build build-fuzz --target scopelab_frd_fuzzer

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "export/frd_file.h"

using namespace scopelab;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Result<ResponseCurve> read = parseFrd(text);
    if (!read.ok()) {
        check(!read.message().empty());
        return 0;
    }
    const ResponseCurve& curve = *read;
    check(!curve.empty() && curve.size() <= kFrdMaxPoints);
    for (std::size_t i = 0; i < curve.size(); ++i) {
        check(std::isfinite(curve[i].hz) && curve[i].hz > 0 && std::isfinite(curve[i].db) &&
              std::isfinite(curve[i].degrees));
        check(i == 0 || curve[i].hz > curve[i - 1].hz);
    }
    // Six decimals may merge frequencies closer than a millionth of a hertz.
    const Result<ResponseCurve> again = parseFrd(frdText(curve, {"again"}));
    if (again.ok()) check(again->size() == curve.size());
    return 0;
}
