/*
 * Builds the fixed bank of 24 ridge kernels at compile time and hands them out by band and
 * direction class. Each band lists three or four kernels as literal weight squares. fromListed
 * copies a square into a RidgeKernel, and transposed and mirroredTopToBottom derive the remaining
 * classes from those. makeBand attaches each class's threshold last, because neither derivation
 * carries one over. makeBank assembles the bands in band order so kBank[band][class] lines up with
 * kThresholds, and ridgeKernel is the only function here visible outside the file.
 */
#include "extract/ridge_kernels.h"

namespace brellin {

namespace {

// A listed square of N x N weights, row-major; N is 5, 7 or 9 here, so the centre sits at index N
// / 2 on both axes.
template <int32_t N>
using ListedKernel = std::array<int16_t, N * N>;

// The listed kernels, rows dy = -radius .. radius, columns dx likewise. The
// other classes follow by symmetry (see makeBank).

// Band A (7 x 7), class 0.
constexpr ListedKernel<7> kBandAClass0 = {{
     -60,  -92, -113, -120, -113,  -92,  -60,
       0,    0,    0,    0,    0,    0,    0,
      35,   54,   66,   70,   66,   54,   35,
      49,   76,   93,  100,   93,   76,   49,
      35,   54,   66,   70,   66,   54,   35,
       0,    0,    0,    0,    0,    0,    0,
     -60,  -92, -113, -120, -113,  -92,  -60,
}};

// Band A (7 x 7), class 1.
constexpr ListedKernel<7> kBandAClass1 = {{
       1,    0,  -47, -115, -136,  -72,  -10,
      18,   39,   31,   10,  -37,  -93, -124,
      39,   67,   74,   71,   47,   18,   -7,
      33,   61,   83,  100,   83,   61,   33,
      -7,   18,   47,   71,   74,   67,   39,
    -124,  -93,  -37,   10,   31,   39,   18,
     -10,  -72, -136, -115,  -47,    0,    1,
}};

// Band A (7 x 7), class 2.
constexpr ListedKernel<7> kBandAClass2 = {{
       0,   18,   22,  -16, -132,  -81,    0,
      18,   54,   58,   35,  -21, -152,  -81,
      22,   58,   86,   75,   41,  -21, -132,
     -16,   35,   75,  100,   75,   35,  -16,
    -132,  -21,   41,   75,   86,   58,   22,
     -81, -152,  -21,   35,   58,   54,   18,
       0,  -81, -132,  -16,   22,   18,    0,
}};

// Band B (5 x 5), class 0.
constexpr ListedKernel<5> kBandBClass0 = {{
     -60, -104, -120, -104,  -60,
      35,   61,   70,   61,   35,
      49,   86,  100,   86,   49,
      35,   61,   70,   61,   35,
     -60, -104, -120, -104,  -60,
}};

// Band B (5 x 5), class 1.
constexpr ListedKernel<5> kBandBClass1 = {{
      10,  -15, -111, -123,  -53,
      36,   63,   69,   11,  -57,
      43,   77,  100,   77,   43,
     -57,   11,   69,   63,   36,
     -53, -123, -111,  -15,   10,
}};

// Band B (5 x 5), class 2.
constexpr ListedKernel<5> kBandBClass2 = {{
       8,   34,   -9, -141,  -30,
      34,   71,   71,  -12, -141,
      -9,   71,  100,   71,   -9,
    -141,  -12,   71,   71,   34,
     -30, -141,   -9,   34,    8,
}};

// Band C (9 x 9), class 0.
constexpr ListedKernel<9> kBandCClass0 = {{
    -106, -150, -184, -205, -213, -205, -184, -150, -106,
       0,    0,    0,    0,    0,    0,    0,    0,    0,
      35,   49,   61,   68,   70,   68,   61,   50,   35,
      46,   65,   80,   89,   92,   89,   80,   65,   46,
      49,   70,   86,   96,  100,   96,   86,   70,   49,
      46,   65,   80,   89,   92,   89,   80,   65,   46,
      35,   50,   61,   68,   70,   68,   61,   49,   35,
       0,    0,    0,    0,    0,    0,    0,    0,    0,
    -106, -150, -184, -205, -213, -205, -184, -150, -106,
}};

// Band C (9 x 9), class 1.
constexpr ListedKernel<9> kBandCClass1 = {{
       0,   11,    3,  -77, -197, -280, -165,  -45,    0,
       6,   40,   49,   36,   15,  -47, -162, -258, -168,
      26,   56,   69,   73,   72,   54,   26,    0,  -84,
      43,   66,   81,   89,   91,   84,   71,   52,   24,
      45,   66,   82,   94,  100,   94,   82,   66,   45,
      24,   52,   71,   84,   91,   89,   81,   66,   43,
     -84,    0,   26,   54,   72,   73,   69,   56,   26,
    -168, -258, -162,  -47,   15,   36,   49,   40,    6,
       0,  -45, -165, -280, -197,  -77,    3,   11,    0,
}};

// Band C (9 x 9), class 2.
constexpr ListedKernel<9> kBandCClass2 = {{
       0,    2,   31,   37,    8, -160, -248,  -17,    0,
       2,   37,   56,   61,   52,   11, -185, -268,  -17,
      31,   56,   73,   80,   77,   60,   12, -185, -248,
      37,   61,   80,   92,   92,   83,   60,   11, -160,
       8,   52,   77,   92,  100,   92,   77,   52,    8,
    -160,   11,   60,   83,   92,   92,   80,   61,   37,
    -248, -185,   12,   60,   77,   80,   73,   56,   31,
     -17, -268, -185,   11,   52,   61,   56,   37,    2,
       0,  -17, -248, -160,    8,   37,   31,    2,    0,
}};

// Band C (9 x 9), class 4.
constexpr ListedKernel<9> kBandCClass4 = {{
    -106,    0,   35,   46,   50,   46,   35,    0, -106,
    -150,    0,   49,   65,   70,   65,   49,    0, -150,
    -184,    0,   61,   80,   86,   80,   61,    0, -184,
    -205,    0,   68,   89,   96,   89,   68,    0, -205,
    -213,    0,   70,   92,  100,   92,   70,    0, -213,
    -205,    0,   68,   89,   96,   89,   68,    0, -205,
    -184,    0,   61,   80,   86,   80,   61,    0, -184,
    -150,    0,   50,   65,   70,   65,   50,    0, -150,
    -106,    0,   35,   46,   50,   46,   35,    0, -106,
}};

// Thresholds by band (A, B, C) and class 0..7: the weight sum times 49, 25
// or 81 (the kernel's pixel count), except band B class 4 (-25, not -50).
constexpr std::array<std::array<int32_t, kRidgeClassCount>, kRidgeBandCount> kThresholds = {{
    {-196, 98, -490, 98, -196, 98, -490, 98},
    {-50, 0, -150, 0, -25, 0, -150, 0},
    {-486, -1458, -1134, -1458, -324, -1458, -1134, -1458},
}};

// Gives radius N / 2, so N = 7 yields radius 3 and a 7 x 7 square in the first 49 weights. The
// weights past N * N and the threshold stay 0 until makeBand sets the threshold.
template <int32_t N>
constexpr RidgeKernel fromListed(const ListedKernel<N>& listed) {
    RidgeKernel k;
    k.radius = N / 2;
    for (int32_t i = 0; i < N * N; ++i) {
        k.weights[static_cast<std::size_t>(i)] = listed[static_cast<std::size_t>(i)];
    }
    return k;
}

// w'(dy, dx) = w(dx, dy)
constexpr RidgeKernel transposed(const RidgeKernel& k) {
    RidgeKernel t;
    t.radius = k.radius;
    // The result keeps the source radius; its threshold is left at the default 0 and replaced in
    // makeBand.
    for (int32_t dy = -k.radius; dy <= k.radius; ++dy) {
        for (int32_t dx = -k.radius; dx <= k.radius; ++dx) {
            t.weights[static_cast<std::size_t>((dy + k.radius) * k.size() + dx + k.radius)] =
                static_cast<int16_t>(k.weight(dx, dy));
        }
    }
    return t;
}

// w'(dy, dx) = w(-dy, dx)
constexpr RidgeKernel mirroredTopToBottom(const RidgeKernel& k) {
    RidgeKernel m;
    m.radius = k.radius;
    // Row dy of the result is row -dy of the source, so the top row becomes the bottom row, the
    // centre row stays put and columns keep their order.
    for (int32_t dy = -k.radius; dy <= k.radius; ++dy) {
        for (int32_t dx = -k.radius; dx <= k.radius; ++dx) {
            m.weights[static_cast<std::size_t>((dy + k.radius) * k.size() + dx + k.radius)] =
                static_cast<int16_t>(k.weight(-dy, dx));
        }
    }
    return m;
}

// Classes 0, 1, 2 (and 4 of band C) as listed; class 4 = transpose of
// class 0, class 3 = transpose of class 1, class 5 = class 3 mirrored top
// to bottom, class 6 = class 2 mirrored, class 7 = class 1 mirrored.
constexpr std::array<RidgeKernel, kRidgeClassCount> makeBand(const RidgeKernel& c0,
                                                           const RidgeKernel& c1,
                                                           const RidgeKernel& c2,
                                                           const RidgeKernel& c4,
                                                           int32_t band) {
    // The order matters: b[5] is derived from b[3], so class 3 must be set before class 5.
    std::array<RidgeKernel, kRidgeClassCount> b{};
    b[0] = c0;
    b[1] = c1;
    b[2] = c2;
    b[3] = transposed(c1);
    b[4] = c4;
    b[5] = mirroredTopToBottom(b[3]);
    b[6] = mirroredTopToBottom(c2);
    b[7] = mirroredTopToBottom(c1);
    // Thresholds go on last and for every class, since the derived kernels come out of transposed
    // and mirroredTopToBottom with threshold 0. The band argument picks the kThresholds row, so it
    // must match the band the kernels were listed for.
    for (int32_t c = 0; c < kRidgeClassCount; ++c) {
        b[static_cast<std::size_t>(c)].threshold =
            kThresholds[static_cast<std::size_t>(band)][static_cast<std::size_t>(c)];
    }
    return b;
}

// Bands A and B take class 4 as the transpose of their class 0, while band C passes its own listed
// class-4 square. The bands are returned in the order kRidgeBandA, kRidgeBandB, kRidgeBandC so
// that kBank[band] matches ridgeKernel's index.
constexpr std::array<std::array<RidgeKernel, kRidgeClassCount>, kRidgeBandCount> makeBank() {
    // a0 and b0 are each used twice, as class 0 and as the source of class 4.
    const RidgeKernel a0 = fromListed<7>(kBandAClass0);
    const RidgeKernel b0 = fromListed<5>(kBandBClass0);
    return {{
        makeBand(a0, fromListed<7>(kBandAClass1), fromListed<7>(kBandAClass2), transposed(a0),
                 kRidgeBandA),
        makeBand(b0, fromListed<5>(kBandBClass1), fromListed<5>(kBandBClass2), transposed(b0),
                 kRidgeBandB),
        makeBand(fromListed<9>(kBandCClass0), fromListed<9>(kBandCClass1),
                 fromListed<9>(kBandCClass2), fromListed<9>(kBandCClass4), kRidgeBandC),
    }};
}

// Evaluated at compile time with static storage, so no kernel is built at run time and
// ridgeKernel's references stay valid for the whole program.
constexpr auto kBank = makeBank();

}  // namespace

// Reduces both indices with a remainder that is never negative. directionClass -1 gives ((-1 % 8)
// + 8) % 8 = 7, and band 4 gives 1, so any int32_t input selects some kernel instead of indexing
// out of range.
const RidgeKernel& ridgeKernel(int32_t band, int32_t directionClass) {
    const auto b = static_cast<std::size_t>(((band % kRidgeBandCount) + kRidgeBandCount) %
                                            kRidgeBandCount);
    const auto c = static_cast<std::size_t>(((directionClass % kRidgeClassCount) +
                                             kRidgeClassCount) %
                                            kRidgeClassCount);
    return kBank[b][c];
}

}  // namespace brellin
