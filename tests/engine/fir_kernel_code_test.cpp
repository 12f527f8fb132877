// The machine code of the exact kernels: no fused multiply-add anywhere in the
// engine (a fused product is not rounded to float before the add, so it would
// change the bits), checked in the disassembly of this very test binary, which
// links the same library objects the programs use. The one exception is the
// block sine's vector form (engine/sine_block.cpp): it repeats no sequence of
// float steps but computes the sine in double precision, where the fused
// steps make its reduction exact, and its result is held to the library's
// bit for bit by its own margin and tests.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "engine/fir_operator.h"

namespace scopelab::testing {
namespace {

using Disassembly = std::map<std::string, std::vector<std::string>>;  // function -> instruction lines

Disassembly disassembleSelf() {
    char path[4096];
    const ssize_t len = readlink("/proc/self/exe", path, sizeof path - 1);
    if (len <= 0) return {};
    path[len] = '\0';
    const std::string command = std::string("objdump -d -C --no-show-raw-insn '") + path + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {};
    Disassembly functions;
    const std::regex header(R"(^[0-9a-f]+ <(.*)>:$)");
    std::vector<std::string>* current = nullptr;
    char line[8192];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string s(line);
        if (!s.empty() && s.back() == '\n') s.pop_back();
        std::smatch m;
        if (std::regex_match(s, m, header)) {
            current = &functions[m[1].str()];
        } else if (s.empty()) {
            current = nullptr;
        } else if (current) {
            current->push_back(s);
        }
    }
    pclose(pipe);
    return functions;
}

bool isFusedMultiplyAdd(const std::string& instruction) {
    // FMA3 (vfmadd231ps, vfnmsub132sd, vfmaddsub..., ...) and FMA4 (vfmaddps).
    static const std::regex fma(R"(\s(vfn?m(add|sub)\w*)\s)");
    return std::regex_search(instruction + " ", fma);
}

// The block sine's vector form, by name.
bool fusesByDesign(const std::string& function) {
    static const char* const kSineVectorForm[] = {
        "scopelab::(anonymous namespace)::sineWide(",
        "scopelab::(anonymous namespace)::sineWidest(",
        "scopelab::(anonymous namespace)::sineBeforeRoundingWide(",
        "scopelab::(anonymous namespace)::sineBeforeRoundingWidest(",
    };
    for (const char* name : kSineVectorForm) {
        if (function.rfind(name, 0) == 0) return true;
    }
    return false;
}

size_t count(const std::vector<std::string>& code, const std::string& mnemonic) {
    size_t n = 0;
    for (const std::string& s : code) {
        if (s.find("\t" + mnemonic + " ") != std::string::npos) ++n;
    }
    return n;
}

TEST(FirKernelCode, TheExactKernelsMultiplyAndAddSeparatelyAndNoEngineCodeFuses) {
    ASSERT_TRUE(isFusedMultiplyAdd("  12:\tvfmadd231ps %ymm1,%ymm2,%ymm0"));
    ASSERT_TRUE(isFusedMultiplyAdd("  12:\tvfnmsub132sd %xmm1,%xmm2,%xmm0"));
    ASSERT_FALSE(isFusedMultiplyAdd("  12:\tvmulps %ymm1,%ymm2,%ymm0"));

    const Disassembly code = disassembleSelf();
    ASSERT_FALSE(code.empty()) << "objdump (binutils) gave no disassembly";

    std::vector<std::string> kernels;
    for (const auto& [name, lines] : code) {
        if (name.rfind("scopelab::firPartialSums", 0) == 0) kernels.push_back(name);
        if (name.rfind("scopelab::", 0) != 0 || fusesByDesign(name)) continue;
        for (const std::string& instruction : lines) {
            ASSERT_FALSE(isFusedMultiplyAdd(instruction)) << name << ":\n" << instruction;
        }
    }

    // The kernels are really there and really vectorised.
    const auto find = [&](const std::string& prefix) -> const std::vector<std::string>* {
        for (const std::string& k : kernels) {
            if (k.rfind(prefix, 0) == 0) return &code.at(k);
        }
        return nullptr;
    };
    const auto* baseline = find("scopelab::firPartialSumsBaseline(");
    ASSERT_NE(baseline, nullptr);
    EXPECT_GE(count(*baseline, "mulps"), 12u);
    EXPECT_GE(count(*baseline, "addps"), 12u);
#if SCOPELAB_FIR_WIDE_KERNEL
    // The wider kernels' products on their own vector registers.
    const struct {
        const char* name;
        const char* registers;
    } wider[] = {{"scopelab::firPartialSumsWide(", "%ymm"}, {"scopelab::firPartialSumsWidest(", "%zmm"}};
    for (const auto& k : wider) {
        const auto* code = find(k.name);
        ASSERT_NE(code, nullptr) << k.name;
        size_t products = 0, sums = 0;
        for (const std::string& s : *code) {
            if (s.find(k.registers) == std::string::npos) continue;
            if (s.find("\tvmulps ") != std::string::npos) ++products;
            if (s.find("\tvaddps ") != std::string::npos) ++sums;
        }
        EXPECT_GE(products, 12u) << k.name;
        EXPECT_GE(sums, 12u) << k.name;
    }
#endif
}

}  // namespace
}  // namespace scopelab::testing
