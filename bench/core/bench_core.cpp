// Whole-buffer transforms on 64 MiB next to memcpy of the same buffer. All
// buffers are filled (and so faulted in) before timing and reused by every
// iteration; the MB/s counter is input bytes (10^6) per second.
#include "core/transforms.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>

namespace {

constexpr std::size_t kSize = std::size_t(64) << 20;

const std::string &randomText()
{
    static const std::string text = [] {
        std::string t(kSize, '\0');
        std::mt19937_64 rng(7);
        for (std::size_t i = 0; i < kSize; i += 8) {
            const std::uint64_t r = rng();
            std::memcpy(&t[i], &r, 8);
        }
        return t;
    }();
    return text;
}

// 64 MiB of hex digits: the encoding of 32 MiB of random codes.
const std::string &hexText()
{
    static const std::string text = [] {
        std::string t;
        halvex::encodeMethod1(std::string_view(randomText()).substr(0, kSize / 2), t);
        return t;
    }();
    return text;
}

void setRate(benchmark::State &state, std::size_t bytes)
{
    state.counters["MB/s"] = benchmark::Counter(double(bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

template <void (*Transform)(std::string_view, std::string &)>
void runBulk(benchmark::State &state, const std::string &in)
{
    std::string out;
    Transform(in, out); // grows and faults the output once, outside the timing
    for (auto _ : state) {
        Transform(in, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setRate(state, in.size());
}

void BM_Memcpy(benchmark::State &state)
{
    const std::string &in = randomText();
    std::string out(in.size(), '\0');
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setRate(state, in.size());
}

void BM_EncodeMethod1(benchmark::State &state) { runBulk<halvex::encodeMethod1>(state, randomText()); }
void BM_DecodeMethod1(benchmark::State &state) { runBulk<halvex::decodeMethod1>(state, hexText()); }
void BM_MirrorMethod2(benchmark::State &state) { runBulk<halvex::mirrorMethod2>(state, randomText()); }

} // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeMethod1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeMethod1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MirrorMethod2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
