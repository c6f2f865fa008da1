// The streaming kernels (the widest this processor has) over one whole
// 64 MiB buffer, next to memcpy of the same buffer. All
// buffers are filled (and so faulted in) before timing and reused by every
// iteration. Rates count input bytes; after the runs a summary gives each
// median in MB/s (10^6 bytes) and as a share of memcpy's.
#include "core/stream/kernels.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr std::size_t kSize = std::size_t(64) << 20;

// The three transforms on a whole buffer, as the command line runs them on
// each chunk: bytes kept, codes of 0 dropped as the window drops them.
void encodeMethod1(std::string_view in, std::string &out)
{
    out.resize(2 * in.size());
    halvex::stream::hexEncode(reinterpret_cast<const std::uint8_t *>(in.data()), in.size(), out.data());
}

void decodeMethod1(std::string_view in, std::string &out)
{
    out.resize(in.size() / 2);
    out.resize(halvex::stream::hexDecode(in.data(), in.size() / 2, reinterpret_cast<std::uint8_t *>(out.data()), false));
}

void mirrorMethod2(std::string_view in, std::string &out)
{
    out.resize(in.size());
    out.resize(halvex::stream::mirror(reinterpret_cast<const std::uint8_t *>(in.data()), in.size(),
                                      reinterpret_cast<std::uint8_t *>(out.data()), false));
}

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
        encodeMethod1(std::string_view(randomText()).substr(0, kSize / 2), t);
        return t;
    }();
    return text;
}

void setRate(benchmark::State &state, std::size_t bytes)
{
    state.counters["bytes/s"] = benchmark::Counter(double(bytes), benchmark::Counter::kIsIterationInvariantRate);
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

void BM_EncodeMethod1(benchmark::State &state) { runBulk<encodeMethod1>(state, randomText()); }
void BM_DecodeMethod1(benchmark::State &state) { runBulk<decodeMethod1>(state, hexText()); }
void BM_MirrorMethod2(benchmark::State &state) { runBulk<mirrorMethod2>(state, randomText()); }

} // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeMethod1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeMethod1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MirrorMethod2)->Unit(benchmark::kMillisecond);

namespace {

// The console output as usual, keeping each benchmark's median (or its only
// run, without repetitions) for the summary.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    SummaryReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    std::vector<std::string> order;
    std::map<std::string, double> rate;
    std::map<std::string, bool> fromMedian;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            const auto counter = run.counters.find("bytes/s");
            if (counter == run.counters.end())
                continue;
            const std::string name = run.run_name.function_name;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median)
                continue;
            if (rate.count(name) == 0)
                order.push_back(name);
            if (median || !fromMedian[name]) {
                rate[name] = counter->second.value;
                fromMedian[name] = median;
            }
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto memcpyRate = reporter.rate.find("BM_Memcpy");
    std::printf("\n%-20s %12s %12s\n", "64 MiB, median", "MB/s", "of memcpy");
    for (const std::string &name : reporter.order) {
        const double mbps = reporter.rate[name] / 1e6;
        if (memcpyRate != reporter.rate.end() && memcpyRate->second > 0)
            std::printf("%-20s %12.0f %11.1f%%\n", name.c_str(), mbps, 100.0 * reporter.rate[name] / memcpyRate->second);
        else
            std::printf("%-20s %12.0f\n", name.c_str(), mbps);
    }
    return 0;
}
