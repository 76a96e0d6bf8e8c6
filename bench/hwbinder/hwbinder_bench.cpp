// 64-byte two-way calls through the transport - a hardware-binder call and a binder call -
// vs. a raw Unix-socket round trip, each between two processes; a HAL call through the HAL
// host (IHwaudio::getMute), the same call in-process (passthrough) and the one-way call
// rate; prints the ratios to the round trip. Run inside the device sandbox.
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <kvtest/hal_host.h>
#include <vendor/korvane/hardware/hwaudio/1.0/IHwaudio.h>

#include <binder/Binder.h>
#include <binder/IPCThreadState.h>
#include <binder/IServiceManager.h>
#include <binder/Parcel.h>
#include <binder/ProcessState.h>

#include <hwbinder/Binder.h>
#include <hwbinder/HwBinderTestControl.h>
#include <hwbinder/HwServiceRegistry.h>
#include <hwbinder/IPCThreadState.h>
#include <hwbinder/Parcel.h>
#include <hwbinder/ProcessState.h>

using namespace android;
using namespace android::hardware;

namespace {

// Times several kinds of call and relates them to a plain socket echo. main forks three children
// (a socket echo, a hwbinder server and a binder server) and then fills the global handles, which
// the benchmark functions use without creating anything themselves. Results pass through
// Collector, which keeps one time per function name; main looks these up by name after the run and
// prints the ratios. The order matters: the forks come first, the handles are obtained before the
// benchmarks run, and the proxies are dropped before their servers are killed.
constexpr size_t kPayload = 64;
const std::string kName = "kv.bench@1.0::IEcho/default";

// Answers any transaction code with the first 64 bytes of the request, so one-way and two-way
// benchmarks can share it.
class Echo : public BHwBinder {
protected:
    status_t onTransact(uint32_t, const hardware::Parcel& data, hardware::Parcel* reply, uint32_t,
                        TransactCallback) override {
        // This points into the request, so the echo copies the payload once, into the reply. A
        // request shorter than 64 bytes gives null and is answered with BAD_VALUE.
        const void* p = data.readInplace(kPayload);
        if (!p) return BAD_VALUE;
        return reply->write(p, kPayload);
    }
};

class BinderEcho : public android::BBinder {
protected:
    status_t onTransact(uint32_t, const android::Parcel& data, android::Parcel* reply, uint32_t) override {
        const void* p = data.readInplace(kPayload);
        if (!p) return BAD_VALUE;
        return reply->write(p, kPayload);
    }
};
const android::String16 kBinderName("kv.bench.echo");

pid_t g_server = -1, g_echo = -1, g_binderServer = -1;
int g_sock = -1;
// Both proxies are set in main, which exits if either is null; the benchmarks therefore use them
// unchecked.
sp<hardware::IBinder> g_remote;
sp<android::IBinder> g_binderRemote;

// Summed over every run of BM_HwBinderCall64, including the library's calibration runs and all
// repetitions, so the printed share is not that of the median run alone.
uint64_t g_calls = 0, g_direct = 0;

void BM_HwBinderCall64(benchmark::State& state) {
    uint8_t buf[kPayload] = {1, 2, 3};
    uint64_t direct0 = hardware::testctl::directCallsMade();
    for (auto _ : state) {
        // Fresh parcels each time: building and destroying them is part of the measured cost, here
        // and in the binder variant.
        hardware::Parcel d, r;
        d.write(buf, sizeof(buf));
        // The size check catches a call that succeeds with a short or empty reply; the bytes
        // themselves are not compared.
        if (g_remote->transact(hardware::IBinder::FIRST_CALL_TRANSACTION, d, &r) != OK || r.dataSize() != kPayload) {
            state.SkipWithError("call failed");
            break;
        }
    }
    g_calls += state.iterations();
    g_direct += hardware::testctl::directCallsMade() - direct0;
}
BENCHMARK(BM_HwBinderCall64);

sp<::vendor::korvane::hardware::hwaudio::V1_0::IHwaudio> g_audio, g_audioPassthrough;

void BM_HalHostGetMute(benchmark::State& state) {
    if (g_audio == nullptr) {
        state.SkipWithError("no HAL host");
        return;
    }
    // DoNotOptimize keeps the result in use, so the compiler cannot discard it.
    for (auto _ : state) benchmark::DoNotOptimize(g_audio->getMute(0, 0));
}
BENCHMARK(BM_HalHostGetMute);

void BM_PassthroughGetMute(benchmark::State& state) {
    if (g_audioPassthrough == nullptr) {
        state.SkipWithError("no passthrough library");
        return;
    }
    // Same method and arguments as the hosted benchmark, so the difference between the two is the
    // cost of leaving the process.
    for (auto _ : state) benchmark::DoNotOptimize(g_audioPassthrough->getMute(0, 0));
}
BENCHMARK(BM_PassthroughGetMute);

// One-way calls queue at the server; their rate is what the sender can push.
void BM_HwBinderOneway64(benchmark::State& state) {
    uint8_t buf[kPayload] = {1, 2, 3};
    for (auto _ : state) {
        hardware::Parcel d;
        d.write(buf, sizeof(buf));
        // There is no reply parcel, since a one-way call returns without an answer.
        if (g_remote->transact(hardware::IBinder::FIRST_CALL_TRANSACTION, d, nullptr, hardware::IBinder::FLAG_ONEWAY) !=
            OK) {
            state.SkipWithError("call failed");
            break;
        }
    }
    // Let the queue drain before the next benchmark.
    hardware::Parcel d, r;
    d.write(buf, sizeof(buf));
    // This runs after the timed loop, so it does not count towards the one-way figure.
    g_remote->transact(hardware::IBinder::FIRST_CALL_TRANSACTION, d, &r);
}
BENCHMARK(BM_HwBinderOneway64);

void BM_BinderCall64(benchmark::State& state) {
    uint8_t buf[kPayload] = {1, 2, 3};
    for (auto _ : state) {
        android::Parcel d, r;
        d.write(buf, sizeof(buf));
        if (g_binderRemote->transact(android::IBinder::FIRST_CALL_TRANSACTION, d, &r) != OK ||
            r.dataSize() != kPayload) {
            state.SkipWithError("call failed");
            break;
        }
    }
}
BENCHMARK(BM_BinderCall64);

void BM_RawSocketRoundTrip64(benchmark::State& state) {
    uint8_t buf[kPayload] = {1, 2, 3};
    for (auto _ : state) {
        if (write(g_sock, buf, sizeof(buf)) != static_cast<ssize_t>(sizeof(buf))) {
            state.SkipWithError("write failed");
            break;
        }
        // A stream socket may return fewer bytes than asked for: after 40 of the 64, the next read
        // asks for the remaining 24.
        size_t got = 0;
        while (got < sizeof(buf)) {
            ssize_t n = read(g_sock, buf + got, sizeof(buf) - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
    }
}
BENCHMARK(BM_RawSocketRoundTrip64);

class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ns;
    // Medians when repeated (the default here), else the single run.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            const std::string& fn = r.run_name.function_name;
            // A median always replaces what is stored. A single run is stored only while no median
            // is known, so without repetitions its own time is used.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                ns[fn] = r.GetAdjustedRealTime();
            } else if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !ns.count(fn + "#median")) {
                ns[fn] = r.GetAdjustedRealTime();
            }
            // The marker shares the map under a key such as "BM_X#median", which no function name
            // can equal because C++ names contain no '#'.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") ns[fn + "#median"] = 1;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Both servers are forked before this process touches the transport.
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 1;
    g_echo = fork();
    if (g_echo == 0) {
        // If the child kept its copy of the parent's end, that copy would hold the connection open
        // and read could never report end of stream.
        close(sv[0]);
        uint8_t buf[kPayload];
        for (;;) {
            ssize_t n = read(sv[1], buf, sizeof(buf));
            // Whatever arrived is sent back, even a partial message. _exit leaves without running
            // the exit handlers and static destructors inherited from the parent.
            if (n <= 0 || write(sv[1], buf, static_cast<size_t>(n)) != n) _exit(0);
        }
    }
    close(sv[1]);
    g_sock = sv[0];
    g_server = fork();
    if (g_server == 0) {
        if (registry::addService(kName, new Echo) != OK) _exit(1);
        hardware::ProcessState::self()->startThreadPool();
        // The child's main thread serves calls too, which keeps the process alive until the parent
        // kills it.
        hardware::IPCThreadState::self()->joinThreadPool();
        _exit(0);
    }
    g_binderServer = fork();
    if (g_binderServer == 0) {
        if (android::defaultServiceManager()->addService(kBinderName, new BinderEcho) != OK) _exit(1);
        android::ProcessState::self()->startThreadPool();
        android::IPCThreadState::self()->joinThreadPool();
        _exit(0);
    }
    // The HAL host serving the audio HAL, as on the device.
    kvtest::HalHost host("/tmp/bench.manifest", "vendor.korvane.hardware.hwaudio@1.0::IHwaudio default\n",
                         "/tmp/bench_host.log");
    using ::vendor::korvane::hardware::hwaudio::V1_0::IHwaudio;
    // If the host did not start, g_audio stays null and only its own benchmark is skipped.
    if (host.started()) g_audio = IHwaudio::getService("default");
    g_audioPassthrough = IHwaudio::getService("default", true);
    g_remote = registry::getService(kName, true);
    g_binderRemote = android::defaultServiceManager()->getService(kBinderName);
    if (g_remote == nullptr || g_binderRemote == nullptr) {
        fprintf(stderr, "hwbinder_bench: no echo service (is the broker running? use sim/run)\n");
        kill(g_server, SIGKILL);
        kill(g_echo, SIGKILL);
        kill(g_binderServer, SIGKILL);
        return 1;
    }
    // The two paths wake threads in other processes; on a busy machine single runs vary a
    // lot, so by default each is repeated, the repetitions of all of them interleaved (so
    // that a change of load hits each alike), and the medians are compared.
    std::vector<char*> args(argv, argv + argc);
    bool repeats = false;
    // The 23 characters are the option's name without its value, so "--benchmark_repetitions=3"
    // matches. Then none of the three defaults below is added.
    for (int i = 1; i < argc; i++) repeats |= strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
    static char rep[] = "--benchmark_repetitions=9";
    static char agg[] = "--benchmark_report_aggregates_only=true";
    static char mix[] = "--benchmark_enable_random_interleaving=true";
    if (!repeats) {
        args.push_back(rep);
        args.push_back(agg);
        args.push_back(mix);
    }
    // Counted before the terminating null is appended, so that args keeps the argv convention of a
    // null just past the last argument.
    int n = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&n, args.data());
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A name that was filtered out or skipped has no entry, and the lookup yields 0; hence the
    // tests for > 0 below.
    double call = reporter.ns["BM_HwBinderCall64"], raw = reporter.ns["BM_RawSocketRoundTrip64"];
    double bcall = reporter.ns["BM_BinderCall64"], hal = reporter.ns["BM_HalHostGetMute"];
    double pass = reporter.ns["BM_PassthroughGetMute"], oneway = reporter.ns["BM_HwBinderOneway64"];
    // Every ratio divides by this time, so a filter that leaves out the socket benchmark also
    // suppresses this whole summary.
    if (raw > 0) {
        printf("raw socket round trip: %.0f ns\n", raw);
        if (call > 0) {
            printf("hwbinder 64-byte call: %.0f ns, ratio %.2f (%.1f%% of the calls direct)\n", call, call / raw,
                   g_calls ? 100.0 * static_cast<double>(g_direct) / static_cast<double>(g_calls) : 0.0);
        }
        if (bcall > 0) printf("binder 64-byte call: %.0f ns, ratio %.2f\n", bcall, bcall / raw);
        if (hal > 0) printf("HAL call through the HAL host (getMute): %.0f ns, ratio %.2f\n", hal, hal / raw);
        if (pass > 0) printf("passthrough call (getMute): %.0f ns, ratio %.3f\n", pass, pass / raw);
        // The time is in nanoseconds per call: 2000 ns gives 500,000 calls per second.
        if (oneway > 0) printf("one-way 64-byte calls: %.0f per second\n", 1e9 / oneway);
    }
    // The proxies are released while their servers still run, not during static destruction after
    // the kills.
    g_audio.clear();
    g_audioPassthrough.clear();
    g_remote.clear();
    g_binderRemote.clear();
    for (pid_t p : {g_server, g_echo, g_binderServer}) {
        kill(p, SIGKILL);
        waitpid(p, nullptr, 0);
    }
    return 0;
}
