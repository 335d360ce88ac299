// brellin plot: the DET curves of several score files of `brellin eval` in
// one picture, e.g. the live and the card scenario, or two image sets.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/cli/command_line.h"
#include "common/cli/utf8_path.h"
#include "brellin/commands.h"
#include "eval/metrics.h"
#include "plot/plotting.h"

namespace fcc::cli {
namespace {

// The genuine and impostor scores of a file written by `brellin eval --csv`.
plot::DetCurve readScores(const std::string& path, const std::string& label) {
    // An ifstream may open a directory without error on some systems, so a directory is refused
    // first. The error_code keeps a missing path from throwing here; the open check below reports
    // it instead.
    std::error_code ec;
    if (std::filesystem::is_directory(pathFromUtf8(path), ec)) throw imageio::ImageError(path + ": is a directory");
    std::ifstream in(pathFromUtf8(path));
    if (!in) throw imageio::ImageError(path + ": cannot open file");
    plot::DetCurve curve{label, {}, {}};
    std::string line;
    // getline keeps a trailing carriage return, so the header must match the text exactly, with
    // nothing after it.
    if (!std::getline(in, line) || line != "kind,gallery,probe,status,score")
        throw imageio::ImageError(path + ": not a score file of brellin eval (its first line must be "
                                         "kind,gallery,probe,status,score)");
    for (std::size_t number = 2; std::getline(in, line); ++number) {
        if (line.empty()) continue;
        // Only the first field (the kind) and the last field (the score) are used; the fields
        // between them are not checked. For example, "genuine,101_1.tif,101_2.tif,0,57" gives the
        // kind "genuine" and the score "57". A line with no comma yields an empty score and is
        // refused.
        const auto comma = line.find(',');
        const auto last = line.rfind(',');
        const std::string kind = line.substr(0, comma);
        const std::string score = last == std::string::npos ? "" : line.substr(last + 1);
        int32_t value = 0;
        // from_chars must use up the whole field: "57x" is refused, and so is a leading '+' or
        // space. A value outside int32 gives an error code.
        const auto [end, error] = std::from_chars(score.data(), score.data() + score.size(), value);
        if ((kind != "genuine" && kind != "impostor") || score.empty() || error != std::errc() ||
            end != score.data() + score.size())
            throw imageio::ImageError(path + ":" + std::to_string(number) + ": expected genuine or impostor and a score");
        (kind == "genuine" ? curve.genuine : curve.impostor).push_back(value);
    }
    // bad() separates a real read failure from the end of file that stops the loop.
    if (in.bad()) throw imageio::ImageError(path + ": read error");
    // The EER and the DET curve both need impostor and genuine scores, so each list must hold at
    // least one.
    if (curve.genuine.empty() || curve.impostor.empty())
        throw imageio::ImageError(path + ": needs both genuine and impostor scores");
    return curve;
}

}  // namespace

int runPlot(std::span<char* const> argv) {
    // --label may be given once per file; the other options once.
    std::vector<std::string> labels;
    std::vector<char*> rest;
    // Each "--label VALUE" pair is taken out before Arguments parses the rest, since the other
    // options may appear only once. The labels keep the order they were given in and are paired
    // with the files by position.
    for (std::size_t i = 0; i < argv.size(); ++i) {
        if (std::strcmp(argv[i], "--label") == 0) {
            if (i + 1 >= argv.size()) throw UsageError("option --label needs a value");
            labels.emplace_back(argv[++i]);
        } else {
            rest.push_back(argv[i]);
        }
    }
    const Arguments args(rest, {"--det", "--title"}, {});
    const std::vector<std::string>& files = args.positional();
    if (files.empty()) throw UsageError("expected one or more score files of brellin eval");
    if (!labels.empty() && labels.size() != files.size())
        throw UsageError("give one --label per score file (" + std::to_string(files.size()) + " files, " +
                         std::to_string(labels.size()) + " labels)");
    const std::string det = args.required("--det");

    std::vector<plot::DetCurve> curves;
    for (std::size_t k = 0; k < files.size(); ++k) {
        // The default label is the file name without its last extension: "live.csv" becomes
        // "live".
        const std::string label = labels.empty() ? pathToUtf8(pathFromUtf8(files[k]).stem()) : labels[k];
        curves.push_back(readScores(files[k], label));
        const eval::FvcFigures f = eval::fvcFigures(curves.back().genuine, curves.back().impostor);
        std::printf("%s: EER %.2f%% (%zu genuine, %zu impostor scores)\n", label.c_str(), 100 * f.eer,
                    curves.back().genuine.size(), curves.back().impostor.size());
    }
    std::string title = args.value("--title").value_or("");
    if (title.empty()) {
        // For example, labels live and card give "DET, live / card": a comma before the first
        // label and " / " between the others.
        title = "DET";
        for (std::size_t k = 0; k < curves.size(); ++k) title += (k == 0 ? ", " : " / ") + curves[k].label;
    }
    // The picture is written only after every file has been read, so a bad file stops the run
    // before any output.
    plot::writeDetPlot(pathFromUtf8(det), curves, title);
    std::printf("DET curves: %s\n", det.c_str());
    return kExitOk;
}

}  // namespace fcc::cli
