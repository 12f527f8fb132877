// scopelab-render --limits and --results-json when the script measures by
// sweep: the sweep's newest measurement is judged and written (its points,
// its delay, its harmonics with THD+N and the noise null, as its distortion
// file has them n/a), the run's detector is "sweep", the exit statuses are
// the stepped sine's, and every file validates against
// docs/results.schema.json (checked by the jsonschema library).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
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
        const std::string frd = std::string(c.file) + ".frd";
        std::string args = std::string("R ") + kRun + "--results-json " + c.file + " --response-frd " + frd;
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
        // The FRD's comments carry the same verdict, its rows unchanged.
        const std::string frdText = slurp(dir.file(frd));
        if (c.limits) {
            EXPECT_NE(frdText.find(std::string("\n* limits ") + c.limits + ": " + c.verdict), std::string::npos) << frdText;
        } else {
            EXPECT_EQ(frdText.find("\n* limits "), std::string::npos) << frdText;
        }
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

// --reference with --compare: the sweep's FRD holds the measurement minus
// the reference, and says so; a reference of the same cable reads 0 dB and
// 0 degrees at every point.
TEST(RenderSweepResults, ComparedWithAReferenceTheFrdHoldsTheDifference) {
    TempDir dir;
    ASSERT_EQ(testing::shell(dir, std::string("R ") + kRun + "--response-frd cable.frd").status, 0);
    const testing::RenderRun r =
        testing::shell(dir, std::string("R ") + kRun + "--reference cable.frd --compare --response-frd diff.frd");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = slurp(dir.file("diff.frd"));
    EXPECT_NE(text.find("\n* measurement minus the reference cable.frd ("), std::string::npos) << text;
    std::istringstream lines(text);
    std::string line;
    int rows = 0;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '*') continue;
        double hz = 0, db = 0, degrees = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf %lf %lf", &hz, &db, &degrees), 3) << line;
        EXPECT_LT(std::abs(db), 1e-5) << line;
        EXPECT_LT(std::abs(degrees), 1e-4) << line;
        ++rows;
    }
    EXPECT_EQ(rows, 1000);
}

}  // namespace
}  // namespace scopelab
