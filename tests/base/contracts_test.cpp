// The threading rules checked by role: what belongs to the GUI side ends the
// program when it is reached from inside the block cycle, whichever thread
// runs it, and nothing is checked outside it.

#include <gtest/gtest.h>

#include <thread>

#include "base/contracts.h"
#include "base/controls.h"
#include "base/system_log.h"
#include "script/compiler.h"

namespace scopelab {
namespace {

TEST(Contracts, TheRoleIsTheCallingThreadsAndLastsForTheScope) {
    EXPECT_FALSE(contracts::insideBlockCycle());
    {
        const contracts::BlockCycleScope outer;
        EXPECT_TRUE(contracts::insideBlockCycle());
        {
            const contracts::BlockCycleScope nested;
            EXPECT_TRUE(contracts::insideBlockCycle());
        }
        EXPECT_TRUE(contracts::insideBlockCycle());
        bool otherThreadInside = true;
        std::thread([&] { otherThreadInside = contracts::insideBlockCycle(); }).join();
        EXPECT_FALSE(otherThreadInside);
    }
    EXPECT_FALSE(contracts::insideBlockCycle());
}

#if defined(SCOPELAB_CONTRACTS) && SCOPELAB_CONTRACTS
void compileInsideTheCycle() {
    const contracts::BlockCycleScope inside;
    BufferNameTable names;
    CommandTable commands;
    int32_t spesw = 0, inten = 0;
    CompileTarget target{names, commands, spesw, inten, 48000, 512, nullptr};
    compileScript("a=gain(Lch,1)\n", target);
}

TEST(ContractsDeathTest, GuiSideWorkInsideTheCycleEndsTheProgramNamingTheRule) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            const contracts::BlockCycleScope inside;
            TextFieldControl field;
            field.setStringValue("x");
        },
        "broken rule in .*setStringValue.*: a text field belongs to the GUI side");
    EXPECT_DEATH(
        {
            const contracts::BlockCycleScope inside;
            systemLog("x");
        },
        "the system log is not written inside the block cycle");
    EXPECT_DEATH(compileInsideTheCycle(), "scripts are compiled outside the block cycle");
}
#endif

}  // namespace
}  // namespace scopelab
