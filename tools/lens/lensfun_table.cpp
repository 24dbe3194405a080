// How far our one-parameter distortion model reaches: every rectilinear lens profile of
// the lensfun database at each focal length it has a distortion calibration for,
// fitted as optifix fit --lensfun fits it, the residual of the model's best setting
// against lensfun's own correction. Writes the Markdown section of
// docs/lens-knowledge.md.
//
//   optifix_lensfun_table [--size WxH] [--threads N] OUT.md
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/lens/lens_fit.h"
#include "tools/lens/lensfun_profile.h"
#include "tools/output_file.h"
#include "tools/tool_error.h"

using namespace optifix::tool;
using namespace optifix::tool::lens;

namespace {

// One fit to make and its result. `lens` points into the vector that `Lensfun::all()` returns, so
// the database object must outlive the rows; `fit` stays value-initialised until a worker fills
// it.
struct Row {
    const LensEntry* lens;
    double focal;
    DistortionFit fit;
};

// `f` must hold exactly one conversion for a double, with a literal percent sign written as `%%`.
// Text beyond 63 characters is cut by snprintf.
std::string format(const char* f, double v)
{
    char text[64];
    std::snprintf(text, sizeof text, f, v);
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        int32_t width = 1920, height = 1080;
        // hardware_concurrency may return 0 when the count is unknown, which the outer max turns
        // into one thread. The cap of 8 applies to this default only, not to `--threads`.
        unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
        std::string out;
        for (int i = 1; i < argc; ++i) {
            // An option given last without its value fails the `i + 1 < argc` test and, as it
            // begins with a dash, falls through to the usage error. So does a second output path.
            if (!std::strcmp(argv[i], "--size") && i + 1 < argc) {
                if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width < 8 || height < 8)
                    throw usageError("--size WxH");
            } else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) {
                // atoi gives 0 for text that is no number, so such a value means one thread.
                threads = unsigned(std::max(1, std::atoi(argv[++i])));
            } else if (argv[i][0] != '-' && out.empty()) {
                out = argv[i];
            } else {
                throw usageError("usage: optifix_lensfun_table [--size WxH] [--threads N] OUT.md");
            }
        }
        if (out.empty()) throw usageError("usage: optifix_lensfun_table [--size WxH] [--threads N] OUT.md");
        const Lensfun db;
        std::vector<Row> rows;
        // One row per pair of lens and focal length: a lens calibrated at 18, 35 and 55 mm gives
        // three rows, one without distortion calibrations gives none.
        for (const LensEntry& lens : db.all())
            if (!lens.fisheye)
                for (double focal : lens.distortionFocals) rows.push_back({&lens, focal, {}});

        // `next` hands out row indices and `done` counts finished fits. They differ while fits are
        // running, so progress is taken from `done`.
        std::atomic<size_t> next{0}, done{0};
        std::mutex print;
        auto work = [&]() {
            // The atomic increment gives each index to one thread, so a row has a single writer
            // and needs no lock; `rows` must not be resized while the threads run. With 3 rows and
            // 8 threads, five threads draw an index past the end at once and stop.
            for (size_t i; (i = next++) < rows.size();) {
                Row& r = rows[i];
                // Each row builds its own correction inside the worker, so threads share no
                // modifier. Aperture and distance matter to vignetting only, and the fit below
                // reads nothing but `source()` and `centre()`.
                const LensfunCorrection correction(*r.lens, r.focal, 0, 1000, 0, width, height);
                r.fit = fitDistortion([&](Vec2 p, Vec2& s) { return correction.source(p, s); }, correction.centre(),
                                      width, height);
                const size_t n = ++done;
                // `n` is this thread's own result of the increment, so each multiple of 100 is
                // reported once, though two reports may appear out of order. The carriage return
                // overwrites the previous count.
                if (n % 100 == 0) {
                    std::lock_guard<std::mutex> lock(print);
                    std::fprintf(stderr, "\r%zu of %zu profiles", n, rows.size());
                }
            }
        };
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
        // All workers must have ended before the rows are read and sorted below.
        for (std::thread& t : pool) t.join();
        std::fprintf(stderr, "\r%zu profiles fitted\n", rows.size());

        // Residuals are given as a share of the diagonal so that they do not depend on `--size`.
        // For 1920 x 1080 the diagonal is about 2202.9 px, so 0.05 % is 1.10 px and 0.1 % is 2.20
        // px.
        const double diagonal = std::hypot(double(width), double(height));
        // Ascending by rms, best first. The quantiles, the medians by model, the list of worst
        // profiles and the full table all rely on this order. The diagonal is the same for every
        // row, so this is also the order of the shares.
        std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.fit.residual.rms < b.fit.residual.rms; });
        auto share = [&](const Row& r) { return r.fit.residual.rms / diagonal; };
        // Takes the row at index q * size, rounded down: of 200 rows, 0.5 picks index 100. The min
        // keeps a `q` of 1 on the last row.
        auto quantile = [&](double q) { return rows[std::min(rows.size() - 1, size_t(q * double(rows.size())))]; };
        size_t within05 = 0, within10 = 0;
        std::map<std::string, std::vector<double>> byModel;
        for (const Row& r : rows) {
            // The comparisons add 0 or 1, and both limits are inclusive. A row within 0.05 %
            // counts towards both totals.
            within05 += share(r) <= 0.0005, within10 += share(r) <= 0.001;
            // The rows come in ascending order, so each model's shares are sorted as they are
            // appended, which the median below needs.
            byModel[r.lens->distortionModel].push_back(share(r));
        }
        std::string md;
        md += "| profiles (rectilinear lens, focal length) | " + std::to_string(rows.size()) + " |\n|---|---|\n";
        // The factor 100.0 makes the division one of doubles; with whole numbers, 150 of 200 would
        // give 0 instead of 75.0 %.
        md += "| followed within 0.05 % of the diagonal (" + format("%.2f", 0.0005 * diagonal) + " px) | " +
              format("%.1f %%", 100.0 * within05 / rows.size()) + " |\n";
        md += "| followed within 0.1 % of the diagonal (" + format("%.2f", 0.001 * diagonal) + " px) | " +
              format("%.1f %%", 100.0 * within10 / rows.size()) + " |\n";
        for (double q : {0.5, 0.9, 0.99})
            md += "| " + format("%.0f", q * 100) + " % of the profiles at most | " +
                  format("%.3f %%", 100 * share(quantile(q))) + " of the diagonal, " +
                  format("%.2f px", quantile(q).fit.residual.rms) + " |\n";
        md += "\nBy lensfun's distortion model:\n\n| model | profiles | median share of the diagonal | within 0.05 % | "
              "within 0.1 % |\n|---|---|---|---|---|\n";
        // The map yields the models in the order of their names. An entry exists only because a
        // share was appended to it, so no list here is empty.
        for (auto& [model, shares] : byModel) {
            size_t a = 0, b = 0;
            for (double s : shares) a += s <= 0.0005, b += s <= 0.001;
            // With an even number of shares this is the upper of the two middle ones: index 2 of
            // 4.
            md += "| " + model + " | " + std::to_string(shares.size()) + " | " +
                  format("%.3f %%", 100 * shares[shares.size() / 2]) + " | " +
                  format("%.1f %%", 100.0 * a / shares.size()) + " | " + format("%.1f %%", 100.0 * b / shares.size()) +
                  " |\n";
        }
        md += "\nThe " + std::to_string(std::min<size_t>(25, rows.size())) +
              " profiles our model follows worst:\n\n| lens | focal | model | Strength | XOffset | YOffset | rms share "
              "of the diagonal | rms px | largest px |\n|---|---|---|---|---|---|---|---|---|\n";
        // Walks back from the worst row. The decrement happens inside the condition, so the
        // unsigned index is tested before it could wrap. With 100 rows `i` runs from 99 down to
        // 75; with fewer than 25 it ends at 0.
        for (size_t i = rows.size(); i-- > 0 && rows.size() - i <= 25;) {
            const Row& r = rows[i];
            md += "| " + lensName(*r.lens) + " (crop " + format("%.3g", r.lens->cropFactor) + ") | " +
                  format("%g mm", r.focal) + " | " + r.lens->distortionModel + " | " +
                  std::to_string(r.fit.setting.strength) + " | " + thousandthsText(r.fit.setting.xOffset) + " | " +
                  thousandthsText(r.fit.setting.yOffset) + " | " + format("%.3f %%", 100 * share(r)) + " | " +
                  format("%.2f", r.fit.residual.rms) + " | " + format("%.2f", r.fit.residual.largest) + " |\n";
        }
        md += "\nEvery profile, best followed first:\n\n| lens | focal | model | Strength | rms share of the diagonal | "
              "rms px | largest px |\n|---|---|---|---|---|---|---|\n";
        for (const Row& r : rows)
            md += "| " + lensName(*r.lens) + " (crop " + format("%.3g", r.lens->cropFactor) + ") | " +
                  format("%g mm", r.focal) + " | " +
                  r.lens->distortionModel + " | " + std::to_string(r.fit.setting.strength) + " | " +
                  format("%.3f %%", 100 * share(r)) + " | " + format("%.2f", r.fit.residual.rms) + " | " +
                  format("%.2f", r.fit.residual.largest) + " |\n";
        // The output is opened only once the whole text is in memory, so a ToolError raised by the
        // fits or the database comes before the path is touched. `finish` has to come before
        // `commit`.
        OutputFile file(out);
        std::fwrite(md.data(), 1, md.size(), file.stream());
        file.finish();
        file.commit();
        return 0;
    } catch (const ToolError& e) {
        std::fprintf(stderr, "optifix_lensfun_table: %s\n", e.what());
        return e.status();
    }
}
