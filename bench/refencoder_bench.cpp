// Kernel timings of the reference encoder: every kernel at every level this
// machine runs (plain, sse2, avx2), on random blocks inside a CIF-sized
// picture so that loads behave as they do in the encoder.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "refencoder/ref_encoder_kernels.h"
#include "refencoder/ref_encoder_tables.h"

namespace {

// Registers a benchmark for each kernel at each level the CPU and the build support, all before
// main starts. Register names the kernels and supplies the loop bodies; RegisterAll multiplies
// each by the levels and gives the body a kernel table made for that level. The bodies share one
// constant set of input pictures and blocks, so levels are compared on the same data, and whatever
// a kernel writes goes to buffers local to the body.
constexpr int kWidth = 352, kHeight = 288;

// The seed is fixed, so every run sees the same data. cur differs from ref by -4 to 4 and pred by
// -2 to 2, modulo 256: a ref of 2 with an offset of -4 becomes 254.
struct Data {
    std::vector<uint8_t> ref, cur, pred;
    int16_t residual[64], coefficients[64], quantised[64];
    Data() : ref(kWidth * kHeight), cur(kWidth * kHeight), pred(kWidth * kHeight) {
        uint32_t s = 12345;
        // A xorshift generator; its state must not start at 0, because it would stay there.
        auto next = [&] {
            s ^= s << 13, s ^= s >> 17, s ^= s << 5;
            return s;
        };
        for (size_t i = 0; i < ref.size(); ++i) {
            ref[i] = static_cast<uint8_t>(next());
            cur[i] = static_cast<uint8_t>(ref[i] + (next() % 9) - 4);
            pred[i] = static_cast<uint8_t>(ref[i] + (next() % 5) - 2);
        }
        // Residuals span -30 to 30. The first ten coefficients span -400 to 400 and the rest -3 to
        // 3; the unsigned arithmetic wraps, and the cast to 16 bits restores the sign.
        for (int i = 0; i < 64; ++i) {
            residual[i] = static_cast<int16_t>(static_cast<int>(next() % 61) - 30);
            coefficients[i] = static_cast<int16_t>(i < 10 ? static_cast<int>(next() % 801) - 400 : (next() % 7) - 3);
        }
    }
    // No bounds check: the caller must leave room for the whole block. At(p, 64, 64) is byte 64 *
    // 352 + 64 = 22592.
    const uint8_t* At(const std::vector<uint8_t>& p, int x, int y) const { return p.data() + y * kWidth + x; }
};

// Built on the first call and kept until the program ends, so the benchmarks can hold a reference
// to it after Register has returned.
const Data& Input() {
    static const Data d;
    return d;
}

struct LevelInfo {
    const char* name;
    unsigned flags;
};

template <typename Body>
void RegisterAll(const char* kernel, Body body) {
    const unsigned cpu = refenc::DetectCpuFlags();
    const LevelInfo levels[] = {
        {"plain", 0}, {"sse2", refenc::kCpuSse2}, {"avx2", refenc::kCpuSse2 | refenc::kCpuAvx2}};
    for (const LevelInfo& level : levels) {
        // A level needs all of its flags, so avx2 is skipped on a CPU that reports only one of its
        // two. Plain has no flags and passes both tests.
        if ((level.flags & cpu) != level.flags || (level.flags && !refenc::BuildHasOptimisedKernels()))
            continue;
        const unsigned flags = level.flags;
        // The closure runs long after this function has returned, so it copies body and flags. The
        // table is filled before the body's timing loop and does not count in the result.
        benchmark::RegisterBenchmark((std::string(kernel) + "/" + level.name).c_str(), [=](benchmark::State& state) {
            refenc::KernelTable k;
            refenc::InitKernels(k, flags);
            body(state, k);
        });
    }
}

// The return value carries nothing; it exists so that a variable's initialiser can call this.
int Register() {
    const Data& d = Input();
    for (int half = 0; half < 4; ++half) {
        RegisterAll(("sad16_h" + std::to_string(half)).c_str(), [&d, half](benchmark::State& state,
                                                                           const refenc::KernelTable& k) {
            // x runs through 0 to 127, so successive calls meet different alignments of the
            // reference; even at 127 a 16-wide block ends well inside the 352 columns.
            int x = 0;
            for (auto _ : state) {
                benchmark::DoNotOptimize(k.sad16[half](d.At(d.ref, x, 40), d.At(d.cur, 64, 64), kWidth, 65536));
                x = (x + 1) & 127;
            }
        });
    }
    RegisterAll("sse16_h3", [&d](benchmark::State& state, const refenc::KernelTable& k) {
        for (auto _ : state)
            benchmark::DoNotOptimize(k.sse16[3](d.At(d.ref, 33, 40), d.At(d.cur, 64, 64), kWidth));
    });
    RegisterAll("sse_bi16", [&d](benchmark::State& state, const refenc::KernelTable& k) {
        for (auto _ : state)
            benchmark::DoNotOptimize(
                k.sseBi16(d.At(d.ref, 33, 40), 3, d.At(d.pred, 17, 9), 1, d.At(d.cur, 64, 64), kWidth));
    });
    RegisterAll("variance16", [&d](benchmark::State& state, const refenc::KernelTable& k) {
        for (auto _ : state)
            benchmark::DoNotOptimize(k.variance16(d.At(d.cur, 64, 64), kWidth));
    });
    RegisterAll("activity", [&d](benchmark::State& state, const refenc::KernelTable& k) {
        for (auto _ : state)
            benchmark::DoNotOptimize(k.activity(d.At(d.cur, 64, 64), kWidth));
    });
    RegisterAll("avg16_h3", [&d](benchmark::State& state, const refenc::KernelTable& k) {
        // Sixteen rows at the full picture stride, since one stride serves source and destination.
        std::vector<uint8_t> out(kWidth * 16);
        for (auto _ : state) {
            k.avg16[3](out.data(), d.At(d.ref, 33, 40), kWidth);
            benchmark::ClobberMemory();
        }
    });
    RegisterAll("diff8", [&d](benchmark::State& state, const refenc::KernelTable& k) {
        int16_t block[64];
        for (auto _ : state) {
            k.diff8(block, d.At(d.cur, 64, 64), d.At(d.pred, 64, 64), kWidth);
            benchmark::ClobberMemory();
        }
    });
    RegisterAll("fdct", [&d](benchmark::State& state, const refenc::KernelTable& k) {
        int16_t block[64];
        for (auto _ : state) {
            // The transform works in place, so each pass needs fresh input; otherwise it would
            // transform its own last output. The 128-byte copy is part of the measured time.
            std::memcpy(block, d.residual, sizeof block);
            k.fdct(block);
            benchmark::ClobberMemory();
        }
    });
    RegisterAll("idct", [&d](benchmark::State& state, const refenc::KernelTable& k) {
        int16_t block[64];
        for (auto _ : state) {
            std::memcpy(block, d.coefficients, sizeof block);
            k.idct(block);
            benchmark::ClobberMemory();
        }
    });
    RegisterAll("quant_intra", [&d](benchmark::State& state, const refenc::KernelTable& k) {
        // The input is constant and the result goes to out, so no copy is needed in the loop.
        int16_t out[64];
        for (auto _ : state)
            benchmark::DoNotOptimize(k.quantIntra(d.coefficients, out, 0, refenc::kDefaultIntraMatrix, 12));
    });
    RegisterAll("quant_non_intra", [&d](benchmark::State& state, const refenc::KernelTable& k) {
        int16_t out[64];
        for (auto _ : state)
            benchmark::DoNotOptimize(k.quantNonIntra(d.coefficients, out, 12, refenc::kDefaultNonIntraMatrix));
    });
    RegisterAll("dequant_non_intra", [&d](benchmark::State& state, const refenc::KernelTable& k) {
        int16_t block[64];
        for (auto _ : state) {
            // Restored on each pass because the kernel overwrites its input; the residuals serve
            // as quantised levels here.
            std::memcpy(block, d.residual, sizeof block);
            k.dequantNonIntra(block, refenc::kDefaultNonIntraMatrix, 12);
            benchmark::ClobberMemory();
        }
    });
    RegisterAll("add_clip8", [&d](benchmark::State& state, const refenc::KernelTable& k) {
        std::vector<uint8_t> out(kWidth * 8);
        for (auto _ : state) {
            k.addClip8(out.data(), d.residual, d.At(d.pred, 64, 64), kWidth);
            benchmark::ClobberMemory();
        }
    });
    return 0;
}

// Initialising this is what registers the benchmarks. Though nothing reads it, removing it would
// leave main with nothing to run.
const int kRegistered = Register();

}  // namespace

BENCHMARK_MAIN();
