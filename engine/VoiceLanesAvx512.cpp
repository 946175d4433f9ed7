#include "VoiceLanesLoop.h"

// The AVX-512 path of the voice loop (F, VL, BW and DQ): the sixteen lanes
// in one register. Only these two functions are compiled for it; what they
// call and cannot inline stays on the build's baseline.
namespace velmora
{

#if VELMORA_LANES_AVX2
#define VELMORA_LANES_AVX512 __attribute__((target("avx512f,avx512vl,avx512bw,avx512dq,prefer-vector-width=512")))

VELMORA_LANES_AVX512 void runLanesAvx512(unsigned steps, VoiceLanes& s, const LaneFrame& f) noexcept
{
    runHalves(static_cast<Step>(steps), s, f);
}

VELMORA_LANES_AVX512 void waveLanesAvx512(WaveType type, const VoiceLanes::Lanes<float>& t,
                                          const VoiceLanes::Lanes<float>& dt, const VoiceLanes::Lanes<float>& shape,
                                          const VoiceLanes::Lanes<float>& mt, VoiceLanes::Lanes<float>& out) noexcept
{
    renderWaveLanes<VoiceLanes::kLanes>(type, t, dt, shape, mt, out);
}
#endif

} // namespace velmora
