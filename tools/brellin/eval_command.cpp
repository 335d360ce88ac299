// brellin eval: FVC figures of the engine on a folder of fingerprint images.

#include <cstdio>
#include <optional>
#include <string>

#include "common/cli/command_line.h"
#include "common/cli/platform.h"
#include "common/cli/utf8_path.h"
#include "brellin/commands.h"
#include "eval/evaluation.h"
#include "eval/metrics.h"
#include "plot/plotting.h"

namespace fcc::cli {
namespace {

// ratesAbove counts a score as accepted only when it is strictly greater than this value.
constexpr int32_t kBridgeThreshold = 1600;  // the card check accepts raw scores above this

// filled = done * 40 / total. For example, 15 of 60 gives 10 '#' and 30 '.'. A total of 0 shows a
// full bar. The \r redraws the same line, and a newline ends it once done reaches total.
void showProgress(std::size_t done, std::size_t total, const char* phase) {
    constexpr int kBar = 40;
    const int filled = total == 0 ? kBar : static_cast<int>(done * kBar / total);
    std::fprintf(stderr, "\r%-10s [%s%s] %zu/%zu", phase, std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(kBar - filled), '.').c_str(), done, total);
    if (done == total) std::fputc('\n', stderr);
    std::fflush(stderr);
}

double percent(double share) { return 100.0 * share; }

}  // namespace

int runEval(std::span<char* const> argv) {
    const Arguments args(argv, {"--scenario", "--csv", "--det", "--threads"}, {"--all-impostors"});
    args.expectPositional(1, "one folder DIR");
    eval::EvaluationOptions options;
    // When --scenario is left out, the live scenario is used.
    const std::string scenario = args.value("--scenario").value_or("live");
    if (scenario == "live") options.scenario = eval::Scenario::Live;
    else if (scenario == "card") options.scenario = eval::Scenario::Card;
    else throw UsageError("option --scenario: expected live or card, got '" + scenario + "'");
    options.allImpostors = args.has("--all-impostors");
    options.threads = static_cast<int32_t>(args.number("--threads", 0, 0, 256));
    // The progress bar is drawn only when standard error is a terminal, so redirected output stays
    // free of \r lines.
    if (standardErrorIsTerminal()) options.progress = showProgress;
    const std::string csv = args.value("--csv").value_or("scores.csv");
    // A build that cannot draw refuses --det before the work, and by default
    // writes the scores only.
    const std::optional<std::string> det =
        args.has("--det") ? args.value("--det") : plot::canDraw() ? std::optional<std::string>("det.png") : std::nullopt;
    // This can only fire for an explicit --det, since the default is already empty in a build that
    // cannot draw.
    if (det && !plot::canDraw()) throw UsageError("option --det: this build cannot draw pictures");

    const auto images = eval::listEvaluationSet(pathFromUtf8(args.positional()[0]));
    const eval::EvaluationResult result = eval::runEvaluation(images, options);
    const auto genuine = result.scores(true);
    const auto impostor = result.scores(false);

    // Each image's gallery and probe statuses are counted separately. An unreadable image is also
    // named on standard error and counted again in its own column.
    int32_t galleryFailures = 0, probeFailures = 0, comparisonFailures = 0, unreadable = 0;
    for (std::size_t i = 0; i < result.images.size(); ++i) {
        galleryFailures += result.galleryStatus[i] != 0;
        probeFailures += result.probeStatus[i] != 0;
        if (!result.readErrors[i].empty()) {
            ++unreadable;
            std::fprintf(stderr, "brellin eval: unreadable image, counted as a failure to enrol: %s\n",
                         result.readErrors[i].c_str());
        }
    }
    // A failed comparison is only counted here; the summary prints that such comparisons are
    // scored 0.
    for (const auto& c : result.comparisons) comparisonFailures += c.status != 0;
    std::printf("scenario: %s\n", scenario.c_str());
    std::printf("images: %zu, extraction failures: %d as gallery, %d as probe (%d unreadable)\n",
                result.images.size(), galleryFailures, probeFailures, unreadable);
    std::printf("comparisons: %zu genuine, %zu impostor, %d failed (scored 0)\n", genuine.size(), impostor.size(),
                comparisonFailures);
    // Without both genuine and impostor scores no figure can be computed. This ends with the error
    // status, not the refusal status.
    if (genuine.empty() || impostor.empty()) {
        std::fprintf(stderr, "brellin eval: the set needs at least two impressions of a finger and two fingers\n");
        return kExitError;
    }
    const eval::FvcFigures f = eval::fvcFigures(genuine, impostor);
    const eval::ErrorRates at = eval::ratesAbove(genuine, impostor, kBridgeThreshold);
    std::printf("EER: %.2f%% (%.2f%% .. %.2f%%)\n", percent(f.eer), percent(f.eerLow), percent(f.eerHigh));
    std::printf("FMR100: %.2f%%\n", percent(f.fmr100));
    std::printf("FMR1000: %.2f%%\n", percent(f.fmr1000));
    std::printf("ZeroFMR: %.2f%%\n", percent(f.zeroFmr));
    std::printf("at the card check's threshold (score > %d): FMR %.2f%%, FNMR %.2f%%\n", kBridgeThreshold,
                percent(at.fmr), percent(at.fnmr));
    // The CSV is written before the DET question is settled, so the scores are kept even when no
    // picture is drawn.
    eval::writeScoresCsv(pathFromUtf8(csv), result);
    if (!det) {
        std::printf("scores: %s\n", csv.c_str());
        return kExitOk;
    }
    const plot::DetCurve curve{scenario, genuine, impostor};
    // A single curve is passed as a one-element span; writeDetPlot also takes several curves at
    // once.
    plot::writeDetPlot(pathFromUtf8(*det), std::span<const plot::DetCurve>(&curve, 1),
                       "DET, " + scenario + " scenario, " + args.positional()[0]);
    std::printf("scores: %s, DET curve: %s\n", csv.c_str(), det->c_str());
    return kExitOk;
}

}  // namespace fcc::cli
