// The per-pixel direction rule for several pixels at once, written against a
// small set of lane operations so that the same rule serves 4 lanes (SSE2)
// and 8 lanes (AVX2, in a source file of its own compiled for that
// instruction set). Everything here has internal linkage: each including
// file gets its own copy, compiled for its own instruction set.
//
// Lanes P provides: V (int32 lanes), add, sub, shiftLeft<n>, signOf (each
// lane shifted right arithmetically by 31), both, either, butNot (a and not
// b), differ (xor), equal, greater, select(mask, ifSet, otherwise) (masks
// all ones or all zeros per lane), maximum, splat, zero, and the truncating
// quotients quotient(num, den), productQuotient(a, b, divisor) (a x b / a
// constant) and quotientBy100.
#pragma once

#include <cstdint>

namespace brellin {
namespace {

template <class P>
[[gnu::always_inline]] inline typename P::V selectLanes(typename P::V mask, typename P::V ifSet,
                                                        typename P::V otherwise) {
    return P::select(mask, ifSet, otherwise);
}

// directionRule for P's lanes, each result in its lane: the direction with
// kUndefinedDirection (undefined) and the clarity.
template <class P>
[[gnu::always_inline]] inline void directionRuleLanes(typename P::V s0, typename P::V s1,
                                                      typename P::V s2, typename P::V s3,
                                                      typename P::V flatLimit, int32_t undefinedDirection,
                                                      typename P::V& directionOut,
                                                      typename P::V& clarityOut) {
    using V = typename P::V;
    auto maximum = [](V a, V b) { return P::maximum(a, b); };
    auto times85 = [](V v) {
        return P::add(P::add(P::template shiftLeft<6>(v), P::template shiftLeft<4>(v)),
                      P::add(P::template shiftLeft<2>(v), v));
    };
    const V d1 = P::quotientBy100(times85(s1));
    const V d3 = P::quotientBy100(times85(s3));
    const V g = maximum(maximum(s0, d1), maximum(s2, d3));

    V best = P::add(d1, s2);
    V mid = P::splat(45);
    V u = d1, a = s2, v = d3, w = s0;
    auto choose = [&](V sum, int32_t m, V nu, V na, V nv, V nw) {
        const V smaller = P::greater(best, sum);
        best = selectLanes<P>(smaller, sum, best);
        mid = selectLanes<P>(smaller, P::splat(m), mid);
        u = selectLanes<P>(smaller, nu, u);
        a = selectLanes<P>(smaller, na, a);
        v = selectLanes<P>(smaller, nv, v);
        w = selectLanes<P>(smaller, nw, w);
    };
    choose(P::add(s2, d3), 75, s2, d3, s0, d1);
    choose(P::add(d3, s0), 105, d3, s0, d1, s2);
    choose(P::add(s0, d1), 15, s0, d1, s2, d3);

    // The same for every pair: u + a + v + w - 4 g.
    const V den = P::sub(P::add(P::add(s0, d1), P::add(s2, d3)), P::template shiftLeft<2>(g));
    const V undefined = P::equal(den, P::zero());
    // 15 (3 v + a - 3 w - u)
    const V t = P::sub(P::add(P::add(P::template shiftLeft<1>(v), v), a),
                       P::add(P::add(P::template shiftLeft<1>(w), w), u));
    const V off = P::quotient(P::sub(P::template shiftLeft<4>(t), t), den);
    V direction = P::add(mid, off);
    direction = P::butNot(direction, P::equal(direction, P::splat(120)));

    const V aBelowU = P::greater(u, a);
    u = selectLanes<P>(aBelowU, a, u);
    v = selectLanes<P>(aBelowU, w, v);
    const V offSign = P::signOf(off);
    const V absOff = P::sub(P::differ(off, offSign), offSign);
    const V c = P::productQuotient(P::sub(v, u), P::sub(P::splat(15), absOff), 30.0);
    u = P::butNot(P::sub(u, c), P::greater(c, u));
    const V vc = P::add(v, c);
    V clarity = P::quotient(P::sub(P::template shiftLeft<8>(u), u), vc);
    // 255 without a direction, for flat windows and for v + c = 0.
    const V graded =
        P::butNot(P::greater(g, flatLimit), P::either(undefined, P::equal(vc, P::zero())));
    clarity = selectLanes<P>(graded, clarity, P::splat(255));
    directionOut = selectLanes<P>(undefined, P::splat(undefinedDirection), direction);
    clarityOut = clarity;
}

}  // namespace
}  // namespace brellin
