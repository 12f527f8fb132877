/*
 * Checks that an offline loopback device returns each output block as the next input. The test
 * calls runBlock() itself, so no clock or waiting is involved; the delegate records each input,
 * transforms it and pushes it to the output card, and a sink collects what was played.
 */
#include <gtest/gtest.h>

#include "audio/offline_library.h"

namespace scopelab {
namespace {

class Doubler : public AFSoundcardDelegate {
public:
    explicit Doubler(AFSoundcard* out) : out_(out) {}
    void inputReceivedFromSoundcard(AFSoundcard* card, float* const* b, int32_t count, int32_t n) override {
        // Copied before the loop below overwrites the same buffer in place.
        inputs.emplace_back(b[0], b[0] + n);
        // The added 1 lifts silence off zero, so successive inputs differ: 0, 1, 3.
        for (int32_t j = 0; j < n; ++j) b[0][j] = 2.0f * b[0][j] + 1.0f;
        out_->pushBuffers(b, count, n, card->rateScalar());
    }
    std::vector<std::vector<float>> inputs;

private:
    AFSoundcard* out_;
};

TEST(OfflineLibrary, LoopbackFeedsEachOutputBackAsTheNextInput) {
    OfflineLibrary library(nullptr, true);
    auto manager = library.createManager();
    auto input = manager->newInputSoundcard();
    auto output = manager->newOutputSoundcard();
    Doubler delegate(output.get());
    input->setBufferLength(4);
    input->setDelegate(&delegate);
    std::vector<float> written;
    library.setOutputSink([&](const float* l, const float*, int32_t n) { written.insert(written.end(), l, l + n); });

    EXPECT_FALSE(library.runBlock());  // not started: no block
    input->start();
    output->start();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(library.runBlock());
    ASSERT_EQ(delegate.inputs.size(), 3u);
    EXPECT_EQ(delegate.inputs[0], std::vector<float>(4, 0.0f));
    EXPECT_EQ(delegate.inputs[1], std::vector<float>(4, 1.0f));
    EXPECT_EQ(delegate.inputs[2], std::vector<float>(4, 3.0f));
    // Three blocks of 4 frames reached the sink.
    EXPECT_EQ(written.size(), 12u);

    output->stop();  // a stopped output plays nothing, so silence comes back
    library.runBlock();
    library.runBlock();
    // Index 4 is the second block after the stop; the first is left unchecked.
    EXPECT_EQ(delegate.inputs[4], std::vector<float>(4, 0.0f));
    EXPECT_EQ(written.size(), 12u);
}

}  // namespace
}  // namespace scopelab
