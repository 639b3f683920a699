/// \file
/// The block arithmetic of the component's block path.
#pragma once

#include "win/WinTypes.h"

/// 16-bit samples to floats with the block's mean removed, and floats back to
/// clipped 16-bit samples. Each has a scalar form, an SSE2 form and an AVX2
/// form that give the same bits; the fastest one the processor runs is chosen
/// once, when the library loads.
class ZOQ_API CSampleConverter {
public:
    /// The instruction sets a conversion can be done in.
    enum Form { formScalar, formSse2, formAvx2 };

    /// The form that the operations without a form argument use: the fastest
    /// that this processor runs. Any thread.
    static Form BestForm();
    /// TRUE when this processor (and this build) can run nForm. Any thread.
    static BOOL HasForm(Form nForm);

    /// pValues[i] = pSamples[i] + offset in single precision, offset being
    /// -(sum / nCount) formed in double and rounded to single; the sum is exact.
    /// Nothing happens for nCount < 1. The buffers may not overlap. Any thread.
    static void ToMeanRemovedFloats(const short* pSamples, float* pValues, int nCount);
    /// The same in the form nForm, which HasForm must allow. Any thread.
    static void ToMeanRemovedFloats(const short* pSamples, float* pValues, int nCount, Form nForm);
    /// The offset ToMeanRemovedFloats adds to nCount samples: -(sum / nCount)
    /// formed in double from the exact sum and rounded to single; 0 for
    /// nCount < 1. Any thread.
    static float MeanOffset(const short* pSamples, int nCount);
    /// pValues[i] = pSamples[i] + fOffset, and the MeanOffset of the nCount
    /// samples at pNext when pNext is not NULL (0 otherwise), taken in the
    /// same pass: a block path that knows the next block can give each block
    /// the offset it took with the one before, so that no conversion waits
    /// for its own division. With fOffset = MeanOffset(pSamples, nCount) the
    /// bits are those of ToMeanRemovedFloats. Any thread.
    static float ToOffsetFloats(const short* pSamples, float* pValues, int nCount, float fOffset, const short* pNext);
    /// The same in the form nForm, which HasForm must allow. Any thread.
    static float ToOffsetFloats(const short* pSamples, float* pValues, int nCount, float fOffset, const short* pNext,
                                Form nForm);

    /// ToOffsetFloats of nBlocks blocks of nCount samples that lie one after
    /// another from pSamples, block i into ppValues[i]: the first takes
    /// fOffset, each later one the offset the block before took for it. The
    /// offset of the block after the last is taken too when bNextHeld and
    /// returned (0 otherwise). The same bits as that many ToOffsetFloats.
    /// Any thread.
    static float ToOffsetFloatsRun(const short* pSamples, float* const* ppValues, int nCount, int nBlocks,
                                   float fOffset, BOOL bNextHeld);
    /// The same in the form nForm, which HasForm must allow. Any thread.
    static float ToOffsetFloatsRun(const short* pSamples, float* const* ppValues, int nCount, int nBlocks,
                                   float fOffset, BOOL bNextHeld, Form nForm);

    /// pSamples[i] = pValues[i] truncated toward zero and clipped to
    /// -32767..32767; not a number gives 0. Any thread.
    static void ToClippedSamples(const float* pValues, short* pSamples, int nCount);
    /// The same in the form nForm, which HasForm must allow. Any thread.
    static void ToClippedSamples(const float* pValues, short* pSamples, int nCount, Form nForm);
};
