// scopelab-render --limits and --results-json when the script measures by
// sweep: the sweep's newest measurement is judged and written (its points,
// its delay, its harmonics with THD+N and the noise null, as its distortion
// file has them n/a), the run's detector is "sweep", the exit statuses are
// the stepped sine's, and every file validates against
// docs/results.schema.json (checked by the jsonschema library).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <string>

#include "tests/support/render_run.h"

namespace scopelab {
namespace {

using testing::slurp;
using testing::TempDir;

constexpr const char* kRun = "--script " SCOPELAB_SOURCE_DIR "/examples/5-impulse-response.txt --loopback --rate 48000 "
                             "--sweeps 1 ";

TEST(RenderSweepResults, TheSweepIsJudgedAndWrittenAsTheResults) {
    TempDir dir;
    // The cable reads 0 dB from twice the start frequency to 0.9 times the
    // stop frequency: held there (THD too, where H2 lies in the band), failed
    // above 1 kHz, or outside the range.
    std::ofstream(dir.file("within.lim")) << "20 -0.01 0.01\n21600 -0.01 0.01\nthd\n20 0.001\n10000 0.001\n";
    std::ofstream(dir.file("high.lim")) << "20 -1 1\n1000 -1 1\n1001 0.5 1\n21600 0.5 1\n";
    std::ofstream(dir.file("above.lim")) << "50000 -1 1\n60000 -1 1\n";
    const struct {
        const char* file;
        const char* limits;
        int status;
        const char* verdict;
        const char* said;  // in the summary or the standard error
    } cases[] = {
        {"none.json", nullptr, 0, "none", "1 complete sweep measurement"},
        {"pass.json", "within.lim", 0, "pass", "limits within.lim: pass"},
        {"fail.json", "high.lim", 5, "fail", "the response fails its limits: limits high.lim: fail"},
        {"above.json", "above.lim", 5, "fail", "no measured point lies inside the limits' range"},
    };
    std::string files;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::string args = std::string("R ") + kRun + "--results-json " + c.file;
        if (c.limits) args += std::string(" --limits ") + c.limits;
        const testing::RenderRun r = testing::shell(dir, args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE((r.err + r.out).find(c.said), std::string::npos) << r.err << r.out;
        const nlohmann::json doc = nlohmann::json::parse(slurp(dir.file(c.file)));
        EXPECT_EQ(doc["run"]["detector"], "sweep");
        EXPECT_NE(doc["run"]["detector_text"].get<std::string>().find("exponential sweep"), std::string::npos);
        EXPECT_NEAR(doc["run"]["loop_delay_samples"].get<double>(), 512, 1e-3);
        EXPECT_EQ(doc["run"]["rate"], 48000);
        EXPECT_EQ(doc["verdict"], c.verdict);
        const nlohmann::json& points = doc["channels"][0]["points"];
        EXPECT_EQ(doc["channels"][0]["name"], "left");
        ASSERT_EQ(points.size(), 1000u);
        int withHarmonics = 0;
        for (const nlohmann::json& p : points) {
            const double hz = p["hz"].get<double>();
            if (hz >= 20 && hz <= 21600) {
                EXPECT_LT(std::abs(p["db"].get<double>()), 1e-3) << p.dump();
            }
            if (p["distortion"].is_null()) continue;
            ++withHarmonics;
            EXPECT_FALSE(p["distortion"]["harmonics_db"][0].is_null()) << p.dump();
            EXPECT_TRUE(p["distortion"]["thd_n_percent"].is_null()) << p.dump();
            EXPECT_TRUE(p["distortion"]["noise_dbfs"].is_null()) << p.dump();
        }
        EXPECT_GT(withHarmonics, 500);
        files += std::string(" ") + c.file;
    }
    const testing::RenderRun valid =
        testing::shell(dir, "python3 " SCOPELAB_SOURCE_DIR "/tests/tools/validate_results.py " SCOPELAB_SOURCE_DIR
                            "/docs/results.schema.json" + files);
    EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
}

}  // namespace
}  // namespace scopelab
