// A client process pulls ES frames (10,000 of 64 KiB and of 1 MiB) and channel data (10,000
// gets of 32 packets of 188 bytes) from the demultiplexer in the HAL host: get, map, read
// every byte, release. Prints MB/s beside a plain memcpy of the same bytes and the time of a
// two-way call between the same two processes, measured in the same run. Run inside the
// device sandbox (sim/run).
#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwandroidmediahal.h>
#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalDemux.h>

#include <hal/hal_control.h>
#include <hidlmemory/mapping.h>
#include <kvtest/hal_host.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace vendor::korvane::hardware::hwandroidmediahal::V2_0;
using android::sp;
using android::hardware::mapMemory;
using android::hidl::memory::V1_0::IMemory;
using Clock = std::chrono::steady_clock;

namespace {

// Measures how fast one process can take data that another places in shared memory. main starts
// the host, obtains the demultiplexer, opens a channel and times a bare call. pullFrames and
// pullPackets then alternate between an untimed request for a batch of data and a timed loop that
// consumes it, and memcpySeconds gives the baseline. All copies land in g_sink, so pulls and
// baseline write to the same destination. Results are collected in rows and printed only once
// every pull has succeeded.
constexpr uint32_t kAv = 0x31000003;
constexpr uint32_t kPacket = 188;
constexpr uint32_t kPackets = 32;

double seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Reads every byte of the region the way a consumer would: into a buffer of its own.
std::vector<uint8_t> g_sink(0xA00000);

bool pullFrames(const sp<IHwmediahalDemux>& dmx, uint32_t u32Size, int s32Count, double* pdSeconds) {
    // Limits a batch to about 64 MiB and 1000 frames: 64 KiB frames would allow 1024 and are cut
    // to 1000, while 1 MiB frames give 64. The lower bound of 1 keeps the loop advancing for huge
    // frames.
    const int s32Batch = std::max(1, std::min(1000, static_cast<int>((64u << 20) / u32Size)));
    *pdSeconds = 0;
    for (int done = 0; done < s32Count;) {
        int n = std::min(s32Batch, s32Count - done);
        char line[96];
        // The numbers are written in hexadecimal, so a batch of 1000 is sent as 3e8. The handle
        // must be the one the pulls below use.
        snprintf(line, sizeof(line), "dmx-frame %x 0 - %x 1 %x", kAv, u32Size, n);
        if (!halctl::remote(line)) return false;
        // The clock starts after the batch was requested, so that request is not part of the
        // result.
        auto t0 = Clock::now();
        for (int i = 0; i < n; i++) {
            bool bOk = false;
            DmxEsframeInfoServer stFrame;
            dmx->DmxAvfilterGetEsframe(kAv, [&](int32_t s, const DmxEsframeInfoServer& f) {
                // bOk starts false, so a call that fails before reaching this callback also counts
                // as a failure.
                bOk = s == 0;
                // Copied out because the frame is mapped and released after the callback has
                // ended.
                stFrame = f;
            });
            if (!bOk) return false;
            sp<IMemory> m = mapMemory(stFrame.stMem);
            if (m == nullptr) return false;
            memcpy(g_sink.data(), static_cast<void*>(m->getPointer()), stFrame.u32Len);
            if (dmx->DmxAvfilterReleaseEsframe(kAv, stFrame) != 0) return false;
        }
        *pdSeconds += seconds(t0);
        done += n;
    }
    return true;
}

bool pullPackets(const sp<IHwmediahalDemux>& dmx, uint32_t hChan, int s32Count, double* pdSeconds) {
    const int s32Batch = 100;
    *pdSeconds = 0;
    // Two characters for each of the 188 packet bytes, 376 in all.
    std::string strData(kPacket * 2, '4');
    for (int done = 0; done < s32Count;) {
        int n = std::min(s32Batch, s32Count - done);
        char line[64];
        snprintf(line, sizeof(line), "dmx-packet %x 0 ", hChan);
        // A full batch of 100 gets needs 100 x 32 = 3200 packets.
        if (!halctl::remote(std::string(line) + strData + " " + std::to_string(n * kPackets))) return false;
        auto t0 = Clock::now();
        for (int i = 0; i < n; i++) {
            bool bOk = false;
            TsChannelData stData;
            dmx->DmxChannelGetBuf(hChan, kPackets, [&](int32_t s, const TsChannelData& d) {
                // A partly filled get is a failure, because the rate is later computed from a
                // fixed number of bytes per get.
                bOk = s == 0 && d.u32PackNum == kPackets;
                stData = d;
            });
            if (!bOk) return false;
            sp<IMemory> m = mapMemory(stData.stMem);
            if (m == nullptr) return false;
            memcpy(g_sink.data(), static_cast<void*>(m->getPointer()), stData.u32TotalLen);
            // Channel data is given back by packet count, whereas a frame is given back by its own
            // descriptor.
            if (dmx->DmxChannelReleaseBuf(hChan, kPackets) != 0) return false;
        }
        *pdSeconds += seconds(t0);
        done += n;
    }
    return true;
}

// The same bytes copied once in this process, the floor of any pull.
double memcpySeconds(uint32_t u32Size, int s32Count) {
    std::vector<uint8_t> src(u32Size, 0x5A);
    auto t0 = Clock::now();
    for (int i = 0; i < s32Count; i++) {
        // Changes one source byte per round, so that the copies are not all identical; the modulo
        // keeps the index inside the buffer.
        src[i % u32Size] = static_cast<uint8_t>(i);
        memcpy(g_sink.data(), src.data(), u32Size);
    }
    return seconds(t0);
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and is raised to 1, which keeps the per-operation
    // divisions below valid.
    const int s32Count = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    kvtest::HalHost host("/tmp/demux_bench.manifest",
                         "android.hidl.allocator@1.0::IAllocator ashmem\n"
                         "vendor.korvane.hardware.hwandroidmediahal@2.0::IHwandroidmediahal default\n",
                         "/tmp/demux_bench_host.log");
    sp<IHwandroidmediahal> root = host.started() ? IHwandroidmediahal::getService("default") : nullptr;
    sp<IHwmediahalDemux> dmx;
    // The status is ignored; a null dmx is the one failure test and also covers a missing root.
    if (root != nullptr) root->getDemux([&](int32_t, const sp<IHwmediahalDemux>& p) { dmx = p; });
    if (dmx == nullptr) {
        fprintf(stderr, "mediahal_demux_bench: no service (is the broker running? use sim/run)\n%s\n",
                host.log().c_str());
        return 1;
    }
    dmx->DmxInit();
    uint32_t hChan = 0;
    dmx->DmxChannelOpen(0, {}, [&](int32_t, uint32_t h) { hChan = h; });

    // A two-way call of the same process pair (a plain forwarder).
    for (int i = 0; i < 1000; i++) dmx->DmxChannelEnable(hChan);
    auto t0 = Clock::now();
    for (int i = 0; i < s32Count; i++) dmx->DmxChannelEnable(hChan);
    // Microseconds per call: 0.5 s for 10,000 calls gives 50.
    const double dCallUs = seconds(t0) * 1e6 / s32Count;
    printf("two-way call (DmxChannelEnable): %.1f us\n", dCallUs);

    struct Row {
        const char* pszName;
        uint32_t u32Bytes;  // per operation
        double dSeconds;
    };
    std::vector<Row> rows;
    double d = 0;
    for (uint32_t u32Size : {64u << 10, 1u << 20}) {
        if (!pullFrames(dmx, u32Size, s32Count, &d)) {
            fprintf(stderr, "mediahal_demux_bench: frame pull failed\n%s\n", host.log().c_str());
            return 1;
        }
        rows.push_back({u32Size == (64u << 10) ? "ES frame 64 KiB" : "ES frame 1 MiB", u32Size, d});
    }
    if (!pullPackets(dmx, hChan, s32Count, &d)) {
        fprintf(stderr, "mediahal_demux_bench: packet pull failed\n%s\n", host.log().c_str());
        return 1;
    }
    // Each packet counts as 12 + 188 = 200 bytes, so one get moves 32 x 200 = 6400.
    rows.push_back({"channel get of 32 x 188 B", kPackets * (12 + kPacket), d});

    for (const Row& r : rows) {
        // Megabytes are decimal here: 10,000 frames of 64 KiB make 655.36 MB.
        double dMB = static_cast<double>(r.u32Bytes) * s32Count / 1e6;
        double dCopy = memcpySeconds(r.u32Bytes, s32Count);
        double dOpUs = r.dSeconds * 1e6 / s32Count;
        // The byte counts cancel, so copy time over pull time equals the ratio of the two speeds;
        // 0.5 means the pull runs at half the speed of memcpy.
        printf("%-26s %d x: %8.1f MB/s, memcpy %8.1f MB/s (ratio %.3f), %.1f us each = %.1f two-way calls\n",
               r.pszName, s32Count, dMB / r.dSeconds, dMB / dCopy, dCopy / r.dSeconds, dOpUs, dOpUs / dCallUs);
    }
    return 0;
}
