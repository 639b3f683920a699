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

    /// pSamples[i] = pValues[i] truncated toward zero and clipped to
    /// -32767..32767; not a number gives 0. Any thread.
    static void ToClippedSamples(const float* pValues, short* pSamples, int nCount);
    /// The same in the form nForm, which HasForm must allow. Any thread.
    static void ToClippedSamples(const float* pValues, short* pSamples, int nCount, Form nForm);
};
