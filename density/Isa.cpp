#include "density/Isa.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hwy/targets.h"

namespace {

// A value of DENSIMAP_ISA and the targets it allows. The static target (the
// one the build's own flags allow) is never disabled.
struct Cap {
    const char* Name;
    int64_t Allowed;
};

constexpr int64_t kBaseline = HWY_STATIC_TARGET | HWY_EMU128 | HWY_SCALAR;
#if HWY_ARCH_X86
constexpr Cap kCaps[] = {
    {"avx512", HWY_AVX3_DL | HWY_AVX3 | HWY_AVX2 | HWY_SSE4 | kBaseline},
    {"avx2", HWY_AVX2 | HWY_SSE4 | kBaseline},
    {"sse4", HWY_SSE4 | kBaseline},
    {"baseline", kBaseline},
};
#elif HWY_ARCH_ARM
constexpr int64_t kSve = HWY_SVE | HWY_SVE_256;
constexpr Cap kCaps[] = {
    {"sve2", HWY_SVE2 | HWY_SVE2_128 | kSve | HWY_NEON | kBaseline},
    {"sve", kSve | HWY_NEON | kBaseline},
    {"neon", HWY_NEON | kBaseline},
    {"baseline", kBaseline},
};
#else
constexpr Cap kCaps[] = {
    {"baseline", kBaseline},
};
#endif

std::string PathName(int64_t target)
{
    switch (target) {
    case HWY_AVX3_DL:
        return "avx512-vbmi2";
    case HWY_AVX3:
        return "avx512";
    case HWY_AVX2:
        return "avx2";
    case HWY_SSE4:
        return "sse4";
    case HWY_NEON:
        return "neon";
    case HWY_SVE:
        return "sve";
    case HWY_SVE_256:
        return "sve-256";
    case HWY_SVE2:
        return "sve2";
    case HWY_SVE2_128:
        return "sve2-128";
    case HWY_EMU128:
    case HWY_SCALAR:
        return "baseline";
    default:
        return hwy::TargetName(target);
    }
}

// The targets the processor supports now (under the cap or a pin), and the
// dispatch brought in line with them: Highway's SupportedTargets chooses
// again from every detected target each time it is called, ignoring the cap.
int64_t Supported()
{
    const int64_t targets = hwy::SupportedTargets();
    hwy::GetChosenTarget().Update(targets);
    return targets;
}

// The compiled targets the processor supports now, best first, always ending
// with the static target.
std::vector<int64_t> Runnable()
{
    std::vector<int64_t> targets;
    for (int64_t bits = Supported() & HWY_TARGETS & ~HWY_STATIC_TARGET; bits != 0; bits &= bits - 1)
        targets.push_back(bits & -bits);
    targets.push_back(HWY_STATIC_TARGET);
    return targets;
}

}  // namespace

void ApplyIsaCap()
{
    static const bool applied = [] {
        const char* value = std::getenv("DENSIMAP_ISA");
        if (value && *value) {
            const Cap* cap = nullptr;
            std::string names;
            for (const Cap& c : kCaps) {
                if (std::strcmp(value, c.Name) == 0)
                    cap = &c;
                names += names.empty() ? "" : ", ";
                names += c.Name;
            }
            if (cap)
                hwy::DisableTargets(~cap->Allowed);
            else
                std::fprintf(stderr, "densimap: DENSIMAP_ISA=%s is not one of %s; it is ignored.\n", value,
                             names.c_str());
        }
        Supported();
        return true;
    }();
    (void)applied;
}

std::vector<IsaPath> RunnableIsaPaths()
{
    ApplyIsaCap();
    std::vector<IsaPath> paths;
    for (int64_t target : Runnable())
        paths.push_back({PathName(target), target});
    return paths;
}

std::string ActiveIsaPath()
{
    ApplyIsaCap();
    return PathName(Runnable().front());
}

PinnedIsaPath::PinnedIsaPath(const IsaPath& path)
{
    ApplyIsaCap();
    hwy::SetSupportedTargetsForTest(path.Target);
    Supported();
}

PinnedIsaPath::~PinnedIsaPath()
{
    hwy::SetSupportedTargetsForTest(0);
    Supported();
}
