// brellin compare: one of the five engine exports on image files, called as
// a host program calls it. The shared library is loaded for this command
// only, so that the other commands start without it.
#include <brellin.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/cli/command_line.h"
#include "common/cli/working_memory.h"
#include "brellin/commands.h"
#include "common/modules/module_loader.h"
#include "common/cli/utf8_path.h"

namespace fcc::cli {
namespace {

struct ExportInfo {
    const char* name;
    int32_t liveWidth;   // 0: any size (the 600 dpi export)
    int32_t liveHeight;
    bool twoCards;
};

constexpr ExportInfo kExports[] = {
    {"Compare3FP", 248, 292, true},
    {"Compare3FP2", 260, 300, true},
    {"CompareLiveFPwithIDCardFP", 248, 292, false},
    {"CompareLiveFPwithIDCardFP2", 260, 300, false},
    {"CompareLiveFPwithIDCardFP600", 0, 0, false},
};

// A function of the shared engine library installed with the program (the
// library folder beside its modules), so that compare checks the library
// this program came with, wherever it is run from.
// On Windows the DLL lies beside the program.
template <typename Function>
Function* engineExport(const char* name) {
#if defined(_WIN32)
    static const std::filesystem::path file = modules::programFile().parent_path() / "brellin.dll";
    static const HMODULE library = LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR |
                                                                         LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!library) {
        throw imageio::ImageError("cannot load " + pathToUtf8(file) + " (error " + std::to_string(GetLastError()) + ")");
    }
    const auto symbol = GetProcAddress(library, name);
    if (!symbol) throw imageio::ImageError(std::string("brellin.dll does not export ") + name);
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(symbol));
#else
    static const std::string path = modules::libraryFolder() + "/libbrellin.so.1";
    static void* const library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = dlerror();
        throw imageio::ImageError("cannot load " + path + ": " + (reason ? reason : "unknown error"));
    }
    void* symbol = dlsym(library, name);
    if (!symbol) throw imageio::ImageError(std::string("libbrellin.so.1 does not export ") + name);
    return reinterpret_cast<Function*>(symbol);
#endif
}
// The declaration in brellin.h gives the type; nothing refers to the symbol itself.
#define FCC_ENGINE_EXPORT(name) engineExport<decltype(name)>(#name)

}  // namespace

int runCompare(std::span<char* const> argv) {
    const Arguments args(argv, {"--live-size", "--card-size", "--card2-size"}, {});
    if (args.positional().empty()) throw UsageError("expected EXPORT LIVE CARD [CARD2]");
    const std::string name = args.positional()[0];
    const ExportInfo* info = nullptr;
    for (const auto& e : kExports)
        if (name == e.name) info = &e;
    if (!info) throw UsageError("unknown export '" + name + "'");
    args.expectPositional(info->twoCards ? 4 : 3, info->twoCards ? "EXPORT LIVE CARD CARD2" : "EXPORT LIVE CARD");

    prefaultHeapForImage(args.positional()[1]);
    // The fixed-size exports read exactly their live size: any other is refused from the header.
    imageio::ReadLimits liveLimits;
    if (info->liveWidth != 0) liveLimits.exactSize = imageio::RasterSize{info->liveWidth, info->liveHeight};
    const auto live = loadImage(args.positional()[1], args.value("--live-size"), liveLimits);
    const auto card = loadImage(args.positional()[2], args.value("--card-size"));

    int32_t status = 0;
    if (info->twoCards) {
        const auto card2 = loadImage(args.positional()[3], args.value("--card2-size"));
        int32_t g1 = 0, g2 = 0, g3 = 0;
        const auto fn = name == "Compare3FP" ? FCC_ENGINE_EXPORT(Compare3FP) : FCC_ENGINE_EXPORT(Compare3FP2);
        status = fn(live.pixels.data(), card.pixels.data(), card.width, card.height, card2.pixels.data(),
                    card2.width, card2.height, &g1, &g2, &g3);
        std::printf("status=%d grade1=%d grade2=%d grade3=%d\n", status, g1, g2, g3);
    } else if (info->liveWidth != 0) {
        int32_t grade = 0;
        const auto fn = name == "CompareLiveFPwithIDCardFP" ? FCC_ENGINE_EXPORT(CompareLiveFPwithIDCardFP)
                                                            : FCC_ENGINE_EXPORT(CompareLiveFPwithIDCardFP2);
        status = fn(live.pixels.data(), card.pixels.data(), card.width, card.height, &grade);
        std::printf("status=%d grade=%d\n", status, grade);
    } else {
        int32_t score = 0;
        status = FCC_ENGINE_EXPORT(CompareLiveFPwithIDCardFP600)(live.pixels.data(), card.pixels.data(), live.width, live.height,
                                              card.width, card.height, &score);
        std::printf("status=%d score=%d\n", status, score);
    }
    if (status != 0) std::fprintf(stderr, "brellin compare: %s returned status %d\n", name.c_str(), status);
    return status == 0 ? kExitOk : kExitRefused;
}

}  // namespace fcc::cli
