/*
 * Converts blocks of 16-bit samples to floats with an offset added, normally minus the block's
 * mean, and clips floats back to samples. Each public call drops empty input, then goes through a
 * table of function pointers whose row is either the best form for the processor, found once, or
 * the form the caller names. The forms agree bit for bit because sums are exact integers, one
 * shared function does the division, and the scalar loops finish whatever is left after the whole
 * vector steps. In a run of blocks, each conversion also yields the offset that the next block
 * needs.
 */
#include "vector/SampleConverter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__SSE2__)
// Switches on the vector kernels, their two rows in kForms and the processor query together.
// Without it row 0 is the only row, so ProcessorForm has to answer formScalar.
#define ZOQ_X86_KERNELS 1
#include <immintrin.h>
#endif

namespace {

// The limit is symmetric, so -32768 is never produced, and a float holds it exactly.
const float kSampleLimit = 32767.0f;

// The mean's offset from the exact sum: the division in double, rounded once.
float MeanOffset(int64_t nSum, int nCount)
{
    // nCount must not be 0. A sum of 10 over 4 samples gives -2.5. The sum stays below 2^47 in
    // magnitude, so its conversion to double is exact.
    return static_cast<float>(-(static_cast<double>(nSum) / nCount));
}

// Samples may sit in a byte buffer: read them without assuming their type.
short SampleAt(const short* pSamples, int i)
{
    short nSample;
    std::memcpy(&nSample, pSamples + i, sizeof nSample);
    return nSample;
}

// nCount is the end index, not a number of samples from nFrom. The vector forms pass their whole
// part as nFrom to pick up the tail, and get 0 when there is none.
int64_t SumScalar(const short* pSamples, int nFrom, int nCount)
{
    int64_t nSum = 0;
    for (int i = nFrom; i < nCount; ++i)
        nSum += SampleAt(pSamples, i);
    return nSum;
}

// A 16-bit value fits a float exactly, so the addition is the one step that rounds, as in the
// vector loops. Here too nCount is the end index.
void AddScalar(const short* pSamples, float* pValues, int nFrom, int nCount, float fOffset)
{
    for (int i = nFrom; i < nCount; ++i)
        pValues[i] = static_cast<float>(SampleAt(pSamples, i)) + fOffset;
}

short ClipSample(float fValue)
{
    // A NaN would fail both comparisons below and reach the cast, which is undefined for it.
    if (std::isnan(fValue))
        return 0;
    if (fValue >= kSampleLimit)
        return 32767;
    if (fValue <= -kSampleLimit)
        return -32767;
    // Only values strictly between the limits get here, so the cast is defined; it drops the
    // fraction, 2.9 to 2 and -2.9 to -2.
    return static_cast<short>(fValue);
}

void ClipScalar(const float* pValues, short* pSamples, int nFrom, int nCount)
{
    for (int i = nFrom; i < nCount; ++i) {
        const short nSample = ClipSample(pValues[i]);
        std::memcpy(pSamples + i, &nSample, sizeof nSample);
    }
}

// Needs two passes, since the offset depends on the whole block: samples 1, 2, 3, 6 sum to 12, the
// offset is -3 and the values are -2, -1, 0, 3.
void MeanRemovedScalar(const short* pSamples, float* pValues, int nCount)
{
    AddScalar(pSamples, pValues, 0, nCount, MeanOffset(SumScalar(pSamples, 0, nCount), nCount));
}

float MeanOffsetScalar(const short* pSamples, int nCount)
{
    return MeanOffset(SumScalar(pSamples, 0, nCount), nCount);
}

// The block at pNext must also hold nCount samples. It is summed in a pass of its own after the
// conversion.
float OffsetScalar(const short* pSamples, float* pValues, int nCount, float fOffset, const short* pNext)
{
    AddScalar(pSamples, pValues, 0, nCount, fOffset);
    return pNext != nullptr ? MeanOffsetScalar(pNext, nCount) : 0.0f;
}

void ClippedScalar(const float* pValues, short* pSamples, int nCount)
{
    ClipScalar(pValues, pSamples, 0, nCount);
}

#ifdef ZOQ_X86_KERNELS

// A 32-bit lane gains at most 2 x 32768 per step, so it is emptied into the
// 64-bit sum well before 2^31; the steps between two emptyings are counted
// before the loop, which then tests one bound.
const int kStepsPerFlush = 16384;

// The first lane is widened before the additions, so they all run in 64 bits; four lanes near 2^30
// would overflow 32.
int64_t LaneSum(__m128i lanes)
{
    alignas(16) int32_t n[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(n), lanes);
    return static_cast<int64_t>(n[0]) + n[1] + n[2] + n[3];
}

// Eight samples a step: pmaddwd against ones adds neighbouring pairs into
// 32-bit lanes exactly.
int64_t SumSse2(const short* pSamples, int nWhole)
{
    const __m128i ones = _mm_set1_epi16(1);
    int64_t nSum = 0;
    for (int i = 0; i < nWhole;) {
        // One run covers at most 131072 samples, which keeps a lane within 16384 x 65536 = 2^30.
        // With nWhole = 200000 the first run ends at 131072 and the second takes the other 68928.
        // nWhole must be a multiple of 8, or the last load would read past it.
        const int nEnd = i + std::min(nWhole - i, kStepsPerFlush * 8);
        __m128i lanes = _mm_setzero_si128();
        for (; i < nEnd; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSamples + i));
            lanes = _mm_add_epi32(lanes, _mm_madd_epi16(v, ones));
        }
        nSum += LaneSum(lanes);
    }
    return nSum;
}

// Inlined into the kernel that removes the mean, as its own first pass.
inline __attribute__((always_inline)) float MeanOffsetSse2(const short* pSamples, int nCount)
{
    // Rounds down to a multiple of 8: of 21 samples, 16 go through the vector loop and 5 through
    // SumScalar. The division still uses the full nCount.
    const int nWhole = nCount & ~7;
    return MeanOffset(SumSse2(pSamples, nWhole) + SumScalar(pSamples, nWhole, nCount), nCount);
}

// Eight samples with the offset added: each sample into the upper half of a
// lane, then shifted down with its sign.
inline void AddEightSse2(const short* pSamples, float* pValues, __m128 offset)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSamples));
    // Pairing a sample with itself puts it in the upper half of its lane: -2 becomes 0xFFFEFFFE,
    // and the arithmetic shift by 16 gives -2 again.
    const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
    const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
    _mm_storeu_ps(pValues, _mm_add_ps(_mm_cvtepi32_ps(lo), offset));
    _mm_storeu_ps(pValues + 4, _mm_add_ps(_mm_cvtepi32_ps(hi), offset));
}

inline float OffsetSse2(const short* pSamples, float* pValues, int nCount, float fOffset, const short* pNext)
{
    const int nWhole = nCount & ~7;
    const __m128 offset = _mm_set1_ps(fOffset);
    for (int i = 0; i < nWhole; i += 8)
        AddEightSse2(pSamples + i, pValues + i, offset);
    AddScalar(pSamples, pValues, nWhole, nCount, fOffset);
    return pNext != nullptr ? MeanOffsetSse2(pNext, nCount) : 0.0f;
}

void MeanRemovedSse2(const short* pSamples, float* pValues, int nCount)
{
    // The offset is an argument, so the sum over the block is complete before the first value is
    // written.
    OffsetSse2(pSamples, pValues, nCount, MeanOffsetSse2(pSamples, nCount), nullptr);
}

// Clamped first, so that truncation stays in range; maxps gives its second
// operand for a NaN, and the ordered mask then makes it 0.
__m128i ClipFour(__m128 v)
{
    // Without the clamp, a value too large for 32 bits, such as 1e10, would convert to the most
    // negative integer and come out at the wrong end of the range. v has to be the first operand
    // of the max for a NaN to be replaced.
    const __m128 clamped = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-kSampleLimit)), _mm_set1_ps(kSampleLimit));
    return _mm_cvttps_epi32(_mm_and_ps(clamped, _mm_cmpord_ps(v, v)));
}

void ClippedSse2(const float* pValues, short* pSamples, int nCount)
{
    const int nWhole = nCount & ~7;
    for (int i = 0; i < nWhole; i += 8) {
        const __m128i lo = ClipFour(_mm_loadu_ps(pValues + i));
        const __m128i hi = ClipFour(_mm_loadu_ps(pValues + i + 4));
        // The pack saturates at -32768, but the lanes are already within -32767..32767, so here it
        // merely narrows them.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pSamples + i), _mm_packs_epi32(lo, hi));
    }
    ClipScalar(pValues, pSamples, nWhole, nCount);
}

// What a sum does besides at each of its steps: nothing, or the conversion
// of another block's sixteen samples there.
struct NoStep {
    void operator()(int) const {}
};

// The widening load keeps the samples in order across both 128-bit halves, so no permute is needed
// as it is after packing.
__attribute__((target("avx2"))) inline void AddSixteenAvx2(const short* pSamples, float* pValues, __m256 offset)
{
    const __m256i lo = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pSamples)));
    const __m256i hi = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pSamples + 8)));
    _mm256_storeu_ps(pValues, _mm256_add_ps(_mm256_cvtepi32_ps(lo), offset));
    _mm256_storeu_ps(pValues + 8, _mm256_add_ps(_mm256_cvtepi32_ps(hi), offset));
}

// Binds the block being converted, so that SumAvx2 can drive the conversion with its own index
// while it reads a different block. It holds only borrowed pointers.
struct AddStepAvx2 {
    const short* pSamples;
    float* pValues;
    __m256 offset;
    __attribute__((target("avx2"))) void operator()(int i) const { AddSixteenAvx2(pSamples + i, pValues + i, offset); }
};

// nWhole must be a multiple of 16. step is called once for each group of sixteen, in ascending
// order, with the index of the group's first sample.
template <class Step>
__attribute__((target("avx2"))) int64_t SumAvx2(const short* pSamples, int nWhole, Step step)
{
    const __m256i ones = _mm256_set1_epi16(1);
    int64_t nSum = 0;
    for (int i = 0; i < nWhole;) {
        const int nEnd = i + std::min(nWhole - i, kStepsPerFlush * 16);
        __m256i lanes = _mm256_setzero_si256();
        for (; i < nEnd; i += 16) {
            // The step may write floats before this group is loaded, so its output must not
            // overlap the block being summed.
            step(i);
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pSamples + i));
            lanes = _mm256_add_epi32(lanes, _mm256_madd_epi16(v, ones));
        }
        // The two halves are added in 32 bits, which just fits: a lane lies between -2^30 and 2^30
        // - 32768, so a pair lies between -2^31 and 2^31 - 65536.
        nSum += LaneSum(_mm_add_epi32(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1)));
    }
    return nSum;
}

__attribute__((target("avx2"), always_inline)) inline float MeanOffsetAvx2(const short* pSamples, int nCount)
{
    const int nWhole = nCount & ~15;
    return MeanOffset(SumAvx2(pSamples, nWhole, NoStep()) + SumScalar(pSamples, nWhole, nCount), nCount);
}

// The conversion and the next block's sum in one loop, so that the two
// chains run side by side.
__attribute__((target("avx2"))) inline float OffsetAvx2(const short* pSamples, float* pValues, int nCount,
                                                        float fOffset, const short* pNext)
{
    // Both blocks have nCount samples, so one bound serves the conversion and the sum.
    const int nWhole = nCount & ~15;
    const __m256 offset = _mm256_set1_ps(fOffset);
    if (pNext == nullptr) {
        for (int i = 0; i < nWhole; i += 16)
            AddSixteenAvx2(pSamples + i, pValues + i, offset);
        AddScalar(pSamples, pValues, nWhole, nCount, fOffset);
        return 0.0f;
    }
    // On return the first nWhole values of this block are written as well; just the two tails
    // remain, one to convert and one to add to the sum.
    const int64_t nSum = SumAvx2(pNext, nWhole, AddStepAvx2{pSamples, pValues, offset});
    AddScalar(pSamples, pValues, nWhole, nCount, fOffset);
    return MeanOffset(nSum + SumScalar(pNext, nWhole, nCount), nCount);
}

__attribute__((target("avx2"))) void MeanRemovedAvx2(const short* pSamples, float* pValues, int nCount)
{
    OffsetAvx2(pSamples, pValues, nCount, MeanOffsetAvx2(pSamples, nCount), nullptr);
}

// The eight-lane counterpart of ClipFour, with the same operand order in the max and the same mask
// that turns a NaN into 0.
__attribute__((target("avx2"))) __m256i ClipEight(__m256 v)
{
    const __m256 clamped = _mm256_min_ps(_mm256_max_ps(v, _mm256_set1_ps(-kSampleLimit)), _mm256_set1_ps(kSampleLimit));
    return _mm256_cvttps_epi32(_mm256_and_ps(clamped, _mm256_cmp_ps(v, v, _CMP_ORD_Q)));
}

__attribute__((target("avx2"))) void ClippedAvx2(const float* pValues, short* pSamples, int nCount)
{
    const int nWhole = nCount & ~15;
    for (int i = 0; i < nWhole; i += 16) {
        // Packing lo and hi yields lo 0-3, hi 0-3, lo 4-7, hi 4-7; swapping the middle two
        // quarters restores the order of the input.
        const __m256i lo = ClipEight(_mm256_loadu_ps(pValues + i));
        const __m256i hi = ClipEight(_mm256_loadu_ps(pValues + i + 8));
        // packs works within each 128-bit half; the permute puts the quarters in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pSamples + i), packed);
    }
    ClipScalar(pValues, pSamples, nWhole, nCount);
}

// Blocks one after another: each converted with the offset the one before
// took for it, and its own taken for the next.
__attribute__((target("avx2"))) float RunAvx2(const short* pSamples, float* const* ppValues, int nCount, int nBlocks,
                                              float fOffset, bool bNextHeld)
{
    // pNext is the block right after the current one. With 3 blocks, the first two calls always
    // get it, and the last gets it only if bNextHeld, which promises nCount more readable samples;
    // otherwise that call returns 0.
    for (int i = 0; i < nBlocks; ++i, pSamples += nCount)
        fOffset = OffsetAvx2(pSamples, ppValues[i], nCount, fOffset,
                             i + 1 < nBlocks || bNextHeld ? pSamples + nCount : nullptr);
    return fOffset;
}

#endif  // ZOQ_X86_KERNELS

// The signatures below are shared by all the forms, which is what lets one table row stand in for
// another.
typedef void (*MeanRemovedKernel)(const short*, float*, int);
typedef float (*MeanOffsetKernel)(const short*, int);
typedef float (*OffsetKernel)(const short*, float*, int, float, const short*);
typedef void (*ClippedKernel)(const float*, short*, int);
typedef float (*RunKernel)(const short*, float* const*, int, int, float, bool);

// The kernel is a template argument, so it is fixed at compile time and each instance has the
// plain RunKernel signature that the table needs.
template <OffsetKernel pOffset>
float RunOf(const short* pSamples, float* const* ppValues, int nCount, int nBlocks, float fOffset, bool bNextHeld)
{
    for (int i = 0; i < nBlocks; ++i, pSamples += nCount)
        fOffset =
            pOffset(pSamples, ppValues[i], nCount, fOffset, i + 1 < nBlocks || bNextHeld ? pSamples + nCount : nullptr);
    return fOffset;
}

// The rows of kForms are initialised by position, so a change in the order of these fields must be
// made there too.
struct Kernels {
    MeanRemovedKernel pMeanRemoved;
    MeanOffsetKernel pMeanOffset;
    OffsetKernel pOffset;
    ClippedKernel pClipped;
    RunKernel pRun;
};

// Indexed by the value of CSampleConverter::Form, so the rows must keep the order of that enum.
// The entries are addresses known at build time, so the table is ready before any constructor
// runs.
const Kernels kForms[] = {
    {MeanRemovedScalar, MeanOffsetScalar, OffsetScalar, ClippedScalar, RunOf<OffsetScalar>},
#ifdef ZOQ_X86_KERNELS
    {MeanRemovedSse2, MeanOffsetSse2, OffsetSse2, ClippedSse2, RunOf<OffsetSse2>},
    {MeanRemovedAvx2, MeanOffsetAvx2, OffsetAvx2, ClippedAvx2, RunAvx2},
#endif
};

CSampleConverter::Form ProcessorForm()
{
#ifdef ZOQ_X86_KERNELS
    __builtin_cpu_init();  // may run before the constructor that would do it
    // SSE2 needs no test, because this branch is compiled only for x86-64 with SSE2 enabled.
    return __builtin_cpu_supports("avx2") ? CSampleConverter::formAvx2 : CSampleConverter::formSse2;
#else
    return CSampleConverter::formScalar;
#endif
}

// Asked once, on first use, so that no order of static construction matters.
const Kernels& BestKernels()
{
    static const Kernels& best = kForms[CSampleConverter::BestForm()];
    return best;
}

}  // namespace

CSampleConverter::Form CSampleConverter::BestForm()
{
    // The language makes this initialisation happen once even when several threads arrive
    // together; later calls read the stored answer.
    static const Form nBest = ProcessorForm();
    return nBest;
}

BOOL CSampleConverter::HasForm(Form nForm)
{
    // Relies on the enum running from the least to the most demanding form, so that a processor
    // with AVX2 also accepts the two before it.
    return nForm >= formScalar && nForm <= BestForm();
}

void CSampleConverter::ToMeanRemovedFloats(const short* pSamples, float* pValues, int nCount)
{
    // Keeps a count of 0 away from the division in MeanOffset, and negative counts away from the
    // kernels' rounding masks.
    if (nCount > 0)
        BestKernels().pMeanRemoved(pSamples, pValues, nCount);
}

void CSampleConverter::ToMeanRemovedFloats(const short* pSamples, float* pValues, int nCount, Form nForm)
{
    // nForm goes straight into the table as an index, hence the condition that HasForm allows it.
    if (nCount > 0)
        kForms[nForm].pMeanRemoved(pSamples, pValues, nCount);
}

float CSampleConverter::MeanOffset(const short* pSamples, int nCount)
{
    return nCount > 0 ? BestKernels().pMeanOffset(pSamples, nCount) : 0.0f;
}

float CSampleConverter::ToOffsetFloats(const short* pSamples, float* pValues, int nCount, float fOffset,
                                       const short* pNext)
{
    // With nCount below 1 the result is 0 even when pNext is given, and nothing is written.
    return nCount > 0 ? BestKernels().pOffset(pSamples, pValues, nCount, fOffset, pNext) : 0.0f;
}

float CSampleConverter::ToOffsetFloats(const short* pSamples, float* pValues, int nCount, float fOffset,
                                       const short* pNext, Form nForm)
{
    return nCount > 0 ? kForms[nForm].pOffset(pSamples, pValues, nCount, fOffset, pNext) : 0.0f;
}

float CSampleConverter::ToOffsetFloatsRun(const short* pSamples, float* const* ppValues, int nCount, int nBlocks,
                                          float fOffset, BOOL bNextHeld)
{
    // An empty run returns 0, not fOffset, which the kernel's loop would hand back untouched if
    // called with no blocks. Any nonzero bNextHeld counts as true.
    return nCount > 0 && nBlocks > 0
               ? BestKernels().pRun(pSamples, ppValues, nCount, nBlocks, fOffset, bNextHeld != FALSE)
               : 0.0f;
}

float CSampleConverter::ToOffsetFloatsRun(const short* pSamples, float* const* ppValues, int nCount, int nBlocks,
                                          float fOffset, BOOL bNextHeld, Form nForm)
{
    return nCount > 0 && nBlocks > 0
               ? kForms[nForm].pRun(pSamples, ppValues, nCount, nBlocks, fOffset, bNextHeld != FALSE)
               : 0.0f;
}

void CSampleConverter::ToClippedSamples(const float* pValues, short* pSamples, int nCount)
{
    // No division is at stake here; the test means that the clipping kernels, like the others, see
    // only positive counts.
    if (nCount > 0)
        BestKernels().pClipped(pValues, pSamples, nCount);
}

void CSampleConverter::ToClippedSamples(const float* pValues, short* pSamples, int nCount, Form nForm)
{
    if (nCount > 0)
        kForms[nForm].pClipped(pValues, pSamples, nCount);
}
