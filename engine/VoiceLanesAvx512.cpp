#include "VoiceLanesLoop.h"

#include <immintrin.h>

// The AVX-512 path of the voice loop (F, VL, BW and DQ): the sixteen lanes
// in one register. Only these three functions are compiled for it; what they
// call and cannot inline stays on the build's baseline.
namespace velmora
{

#if VELMORA_LANES_AVX2
#define VELMORA_LANES_AVX512 __attribute__((target("avx512f,avx512vl,avx512bw,avx512dq,prefer-vector-width=512")))

VELMORA_LANES_AVX512 void runLanesAvx512(unsigned steps, VoiceLanes& s, const LaneFrame& f) noexcept
{
    runHalves<TableLoads::gather>(static_cast<Step>(steps), s, f);
}

VELMORA_LANES_AVX512 void waveLanesAvx512(WaveType type, const VoiceLanes::Lanes<float>& t,
                                          const VoiceLanes::Lanes<float>& dt, const VoiceLanes::Lanes<float>& shape,
                                          const VoiceLanes::Lanes<float>& mt, const float* data,
                                          VoiceLanes::Lanes<float>& out) noexcept
{
    renderWaveLanes<VoiceLanes::kLanes, TableLoads::gather>(type, t, dt, shape, mt, data, out);
}

VELMORA_LANES_AVX512 void gatherTableAvx512(const float* data,
                                            const std::array<const VoiceLanes::Lanes<std::int32_t>*, 4>& indices,
                                            const std::array<VoiceLanes::Lanes<float>*, 4>& out) noexcept
{
    // Every lane's index is inside the table (the taps clamp them), so every
    // lane gathers; the masked form only spares GCC's warning about the
    // unmasked form's undefined starting value.
    for (std::size_t k = 0; k < 4; ++k)
    {
        const __m512i at = _mm512_loadu_si512(indices[k]->data());
        _mm512_storeu_ps(out[k]->data(), _mm512_mask_i32gather_ps(_mm512_setzero_ps(), 0xFFFF, at, data, 4));
    }
}
#endif

} // namespace velmora
