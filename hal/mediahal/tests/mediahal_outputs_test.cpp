// Every method of the audio and video output services against the libhal stand-in: the
// table missing, each operation failing at its word, records, and the safe forms.
#include "mediahal_fixture.h"

#include <hal/hal_aout.h>
#include <hal/hal_vout.h>

#include <cstdio>
#include <functional>

using namespace mhtest;
using halctl::Area;

namespace {

// One call's outcome in a common shape, so the table tests can compare any method. A result
// callback that does not run leaves the status at 0, which looks like success, so the tests check
// s32Callbacks as well.
struct Result {
    int32_t s32Status = 0;
    // Widened by vals() on both the expected and the actual side, so signed and unsigned results
    // compare alike.
    std::vector<uint64_t> vecValues;  // the results after the status
    std::vector<uint8_t> vecBytes;    // a byte-vector result
    // The callback row builders set this to 0 before the call. A correct method leaves 1; 0 means
    // no answer and 2 a double one.
    int s32Callbacks = -1;            // -1: a method without a result callback
};

// The object handles a row may use.
struct Handles {
    // OutputsTable::handles() fills these: hTrack belongs to hOut, and hWin belongs to hChan. The
    // destroy and close rows consume them, so the tests that run the whole table make new ones for
    // each row.
    uint32_t hOut, hTrack, hChan, hWin;
};

// What a failing operation must leave in the log. kOpFailed wants the operation's name and the
// status, kNoStatus the name without the status value, kNoLog no record at all, and kHdrForm the
// status without the operation's name.
enum LogForm { kOpFailed, kNoStatus, kNoLog, kHdrForm };

// One service method and what to expect from it. Rows are positional aggregates, so a new field
// belongs at the end with a default, otherwise the existing rows shift or stop compiling.
struct Row {
    const char* pszMethod;
    Area enArea;
    // Slot of the operation in its area's platform table. A negative word also marks the service
    // open and close methods, which answer 0 where the others answer -1.
    int s32Word;      // -1: no platform operation
    // Null when s32Word is -1. Such rows must be skipped before this is turned into a std::string,
    // which a null pointer would break.
    const char* pszOp;
    std::function<Result(MediahalTest&, const Handles&)> fnCall;
    // Left empty for methods that return a bare status or a byte vector. It is compared even when
    // empty, so an unexpected extra value fails the row.
    std::vector<uint64_t> vecMissing;  // results after -1 with the table missing
    // Non-zero selects the byte-vector checks: one zero byte on failure, exactly this many bytes
    // on success.
    size_t u32Record = 0;              // byte-vector getter: the record's size
    LogForm enLog = kOpFailed;
};

// The row lambdas are free functions in effect, not members of the fixture, so they reach the two
// services through these public accessors after a cast from MediahalTest. The cast is unchecked:
// fnCall must be given an object that derives from Ops.
class Ops : public MediahalTest {
public:
    IHwmediahalAout* a() { return aout.get(); }
    IHwmediahalVout* v() { return vout.get(); }
};

// Packs results into 64-bit values. A negative int32_t is sign-extended, so -1 becomes
// 0xFFFFFFFFFFFFFFFF and must be expected through the same function.
template <typename... T>
std::vector<uint64_t> vals(T... v) {
    // The braces pick the initializer-list constructor: vals(8) is one element holding 8, not
    // eight zeros.
    return {static_cast<uint64_t>(v)...};
}

// Result builders for each result-callback shape.
#define DIRECT(expr)                            \
    [](MediahalTest& t, const Handles& h) {     \
        auto& o = static_cast<Ops&>(t);         \
        (void)h;                                \
        Result r;                               \
        r.s32Status = (expr);                   \
        return r;                               \
    }
// call is a lambda that takes the result callback and passes it to the method, and params is the
// callback's parameter list with its parentheses. The callback writes into the local r by
// reference, so it has to run before the method returns; r is then handed back as the row's
// result.
#define CALLBACK(call, params, ...)                                       \
    [](MediahalTest& t, const Handles& h) {                               \
        auto& o = static_cast<Ops&>(t);                                   \
        (void)h;                                                          \
        Result r;                                                         \
        r.s32Callbacks = 0;                                               \
        call([&] params {                                                 \
            r.s32Callbacks++;                                             \
            __VA_ARGS__;                                                  \
        });                                                               \
        return r;                                                         \
    }
// The bytes are copied inside the callback, so the Result does not depend on how long the service
// keeps its vector.
#define CB_BYTES(call) CALLBACK(call, (int32_t s, const hidl_vec<uint8_t>& b), r.s32Status = s; r.vecBytes.assign(b.begin(), b.end()))
// T has to fit the method's second callback argument; vals() then widens it for the comparison.
#define CB_ONE(call, T) CALLBACK(call, (int32_t s, T x), r.s32Status = s; r.vecValues = vals(x))

// The table behind three of the tests below. A new service method needs a row here and a higher
// count in EveryMethodCountsAsTheTableSays. Rows that pass an empty attribute vector, such as
// TrackCreate and VoutWindowCreate, use the form in which the attributes are optional.
std::vector<Row> rows() {
    return {
        // audio output
        {"AoutInit", Area::kAout, 0, "aout_init", DIRECT(o.a()->AoutInit()), {}},
        {"AoutTerm", Area::kAout, 1, "aout_term", DIRECT(o.a()->AoutTerm()), {}},
        {"AoutOpenInClass", Area::kAout, 3, "aout_open",
         CB_ONE([&](auto cb) { o.a()->AoutOpenInClass(bytes(HAL_AOUT_ATTR_SIZE), cb); }, uint32_t), vals(0)},
        {"AoutCloseInClass", Area::kAout, 4, "aout_close", DIRECT(o.a()->AoutCloseInClass(h.hOut)), {}, 0, kNoStatus},
        {"AoutGetCapability", Area::kAout, 2, "aout_get_capability",
         CB_BYTES([&](auto cb) { o.a()->AoutGetCapability(cb); }), {}, HAL_AOUT_CAPABILITY_SIZE},
        {"AoutInvokeGetDolbyAtmosFlag", Area::kAout, 15, "aout_invoke",
         CB_BYTES([&](auto cb) { o.a()->AoutInvokeGetDolbyAtmosFlag(1, 2, cb); }), {}, 1},
        {"ServiceAoutOpen", Area::kAout, -1, nullptr, DIRECT(o.a()->ServiceAoutOpen({})), {}},
        {"ServiceAoutClose", Area::kAout, -1, nullptr, DIRECT(o.a()->ServiceAoutClose()), {}},
        {"TrackCreate", Area::kAout, 17, "track_create",
         CB_ONE([&](auto cb) { o.a()->TrackCreate(h.hOut, {}, cb); }, uint32_t), vals(0)},
        {"TrackDestroy", Area::kAout, 18, "track_destroy", DIRECT(o.a()->TrackDestroy(h.hTrack)), {}},
        {"TrackGetDefaultAttr", Area::kAout, 16, "track_get_default_attr",
         CB_BYTES([&](auto cb) { o.a()->TrackGetDefaultAttr(cb); }), {}, HAL_AOUT_TRACK_ATTR_SIZE},
        {"TrackAttachInput", Area::kAout, 19, "track_attach_input", DIRECT(o.a()->TrackAttachInput(h.hTrack, 14)), {}},
        {"TrackDetachInput", Area::kAout, 20, "track_detach_input", DIRECT(o.a()->TrackDetachInput(h.hTrack, 14)), {}},
        {"TrackSetWeight", Area::kAout, 34, "track_set_weight", DIRECT(o.a()->TrackSetWeight(h.hTrack, bytes(8))), {}},
        {"TrackGetWeight", Area::kAout, 35, "track_get_weight",
         CB_BYTES([&](auto cb) { o.a()->TrackGetWeight(h.hTrack, cb); }), {}, HAL_AOUT_TRACK_WEIGHT_SIZE},
        {"AoutSetVolume", Area::kAout, 5, "aout_set_volume", DIRECT(o.a()->AoutSetVolume(1, 2, -3, 4)), {}},
        {"AoutGetVolume", Area::kAout, 6, "aout_get_volume",
         CALLBACK([&](auto cb) { o.a()->AoutGetVolume(1, 2, cb); }, (int32_t s, int32_t c, int32_t d),
                  r.s32Status = s; r.vecValues = vals(c, d)),
         vals(0, 0)},
        {"TrackGetMute", Area::kAout, 31, "track_get_mute",
         CB_ONE([&](auto cb) { o.a()->TrackGetMute(h.hTrack, cb); }, uint32_t), vals(0)},
        {"TrackSetMute", Area::kAout, 30, "track_set_mute", DIRECT(o.a()->TrackSetMute(h.hTrack, 0x101)), {}},
        {"TrackGetChannelMode", Area::kAout, 33, "track_get_channel_mode",
         CB_ONE([&](auto cb) { o.a()->TrackGetChannelMode(h.hTrack, cb); }, uint32_t), vals(8)},
        {"TrackSetChannelMode", Area::kAout, 32, "track_set_channel_mode",
         DIRECT(o.a()->TrackSetChannelMode(h.hTrack, 2)), {}},
        {"TrackStart", Area::kAout, 21, "track_start", DIRECT(o.a()->TrackStart(h.hTrack)), {}},
        {"TrackStop", Area::kAout, 22, "track_stop", DIRECT(o.a()->TrackStop(h.hTrack)), {}},
        {"TrackPause", Area::kAout, 23, "track_pause", DIRECT(o.a()->TrackPause(h.hTrack)), {}},
        {"TrackFlush", Area::kAout, 25, "track_flush", DIRECT(o.a()->TrackFlush(h.hTrack)), {}},
        {"TrackGetLatency", Area::kAout, 40, "track_get_latency",
         CB_ONE([&](auto cb) { o.a()->TrackGetLatency(h.hTrack, cb); }, uint32_t), vals(0)},
        {"TrackGetBufAvail", Area::kAout, 39, "track_get_buf_avail",
         CB_ONE([&](auto cb) { o.a()->TrackGetBufAvail(h.hTrack, cb); }, uint32_t), vals(0)},
        {"TrackWrite", Area::kAout, 41, "track_write", DIRECT(o.a()->TrackWrite(h.hTrack, bytes(64), 64)), {}},
        {"TrackSetParams", Area::kAout, 26, "track_set_params",
         DIRECT(o.a()->TrackSetParams(h.hTrack, bytes(HAL_AOUT_TRACK_PARAMS_SIZE))), {}},
        // video output
        {"VoutInit", Area::kVout, 0, "vout_init", DIRECT(o.v()->VoutInit()), {}},
        {"VoutTerm", Area::kVout, 5, "vout_term", DIRECT(o.v()->VoutTerm()), {}},
        {"VoutOpenChannel", Area::kVout, 3, "vout_open_channel",
         CB_ONE([&](auto cb) { o.v()->VoutOpenChannel(bytes(HAL_VOUT_CHANNEL_ATTR_SIZE), cb); }, uint32_t), vals(0)},
        {"VoutCloseChannel", Area::kVout, 4, "vout_close_channel", DIRECT(o.v()->VoutCloseChannel(h.hChan)), {}},
        {"VoutGetCapability", Area::kVout, 6, "vout_get_capability",
         CB_BYTES([&](auto cb) { o.v()->VoutGetCapability(cb); }), {}, HAL_VOUT_CAPABILITY_SIZE},
        {"ServiceVoutOpen", Area::kVout, -1, nullptr, DIRECT(o.v()->ServiceVoutOpen({})), {}},
        {"ServiceVoutClose", Area::kVout, -1, nullptr, DIRECT(o.v()->ServiceVoutClose()), {}},
        {"VoutWindowAttachInput", Area::kVout, 48, "vout_window_attach_input",
         DIRECT(o.v()->VoutWindowAttachInput(h.hWin, 0x77)), {}},
        {"VoutWindowDetachInput", Area::kVout, 49, "vout_window_detach_input",
         DIRECT(o.v()->VoutWindowDetachInput(h.hWin, 0x77)), {}},
        {"VoutWindowMute", Area::kVout, 46, "vout_window_mute", DIRECT(o.v()->VoutWindowMute(h.hWin)), {}},
        {"VoutWindowUnmute", Area::kVout, 47, "vout_window_unmute", DIRECT(o.v()->VoutWindowUnmute(h.hWin)), {}},
        {"VoutWindowCreate", Area::kVout, 28, "vout_window_create",
         CB_ONE([&](auto cb) { o.v()->VoutWindowCreate(h.hChan, {}, cb); }, uint32_t), vals(0)},
        {"VoutWindowDestroy", Area::kVout, 29, "vout_window_destroy",
         DIRECT(o.v()->VoutWindowDestroy(h.hChan, h.hWin)), {}},
        {"VoutDisplayGet", Area::kVout, 12, "vout_display_get",
         CB_BYTES([&](auto cb) { o.v()->VoutDisplayGet(1, cb); }), {}, HAL_VOUT_DISPLAY_SETTINGS_SIZE, kNoLog},
        {"VoutDisplaySet", Area::kVout, 11, "vout_display_set",
         DIRECT(o.v()->VoutDisplaySet(1, bytes(HAL_VOUT_DISPLAY_SETTINGS_SIZE))), {}},
        {"VoutWindowGetInputRect", Area::kVout, 35, "vout_window_get_input_rect",
         CALLBACK([&](auto cb) { o.v()->VoutWindowGetInputRect(h.hWin, cb); },
                  (int32_t s, int32_t x, int32_t y, uint32_t w, uint32_t hh), r.s32Status = s; r.vecValues = vals(x, y, w, hh)),
         vals(0, 0, 0, 0)},
        {"VoutWindowSetInputRect", Area::kVout, 34, "vout_window_set_input_rect",
         DIRECT(o.v()->VoutWindowSetInputRect(h.hWin, -1, 2, 3, 4)), {}},
        {"VoutWindowSetOutputRect", Area::kVout, 36, "vout_window_set_output_rect",
         DIRECT(o.v()->VoutWindowSetOutputRect(h.hWin, 1, 2, 3, 4)), {}},
        {"VoutWindowGet", Area::kVout, 32, "vout_window_get",
         CB_BYTES([&](auto cb) { o.v()->VoutWindowGet(h.hWin, cb); }), {}, HAL_VOUT_WINDOW_SETTINGS_SIZE},
        {"VoutWindowSet", Area::kVout, 30, "vout_window_set",
         DIRECT(o.v()->VoutWindowSet(h.hWin, bytes(HAL_VOUT_WINDOW_SETTINGS_SIZE))), {}},
        {"VoutWindowSetZorder", Area::kVout, 53, "vout_window_set_zorder", DIRECT(o.v()->VoutWindowSetZorder(h.hWin, 3)), {}},
        {"VoutWindowFreeze", Area::kVout, 41, "vout_window_freeze", DIRECT(o.v()->VoutWindowFreeze(h.hWin)), {}},
        {"VoutWindowUnfreeze", Area::kVout, 42, "vout_window_unfreeze", DIRECT(o.v()->VoutWindowUnfreeze(h.hWin)), {}},
        {"VoutWindowSetVideoRect", Area::kVout, 38, "vout_window_set_video_rect",
         DIRECT(o.v()->VoutWindowSetVideoRect(h.hWin, 1, 2, 3, 4)), {}},
        {"VoutWindowGetVideoRect", Area::kVout, 39, "vout_window_get_video_rect",
         CALLBACK([&](auto cb) { o.v()->VoutWindowGetVideoRect(h.hWin, cb); },
                  (int32_t s, int32_t x, int32_t y, uint32_t w, uint32_t hh), r.s32Status = s; r.vecValues = vals(x, y, w, hh)),
         vals(0, 0, 0, 0)},
        {"VoutWindowCloseHdrPath", Area::kVout, 64, "vout_window_close_hdr_path",
         DIRECT(o.v()->VoutWindowCloseHdrPath(h.hWin, 0x1FF)), {}},
        {"VoutWindowGetHdrType", Area::kVout, 60, "vout_window_get_hdr_type",
         CB_ONE([&](auto cb) { o.v()->VoutWindowGetHdrType(h.hWin, cb); }, uint32_t), vals(7), 0, kHdrForm},
        {"VoutWindowReset", Area::kVout, 57, "vout_window_reset", DIRECT(o.v()->VoutWindowReset(h.hWin, 9)), {}},
        {"VoutWindowGetStatus", Area::kVout, 40, "vout_window_get_status",
         CB_BYTES([&](auto cb) { o.v()->VoutWindowGetStatus(h.hWin, cb); }), {}, HAL_VOUT_WINDOW_STATUS_SIZE},
        {"VoutWindowFreezeEx", Area::kVout, 43, "vout_window_freeze_ex",
         DIRECT(o.v()->VoutWindowFreezeEx(h.hWin, true, 5)), {}},
        {"VoutWindowGetPlayinfo", Area::kVout, 59, "vout_window_get_playinfo",
         CALLBACK([&](auto cb) { o.v()->VoutWindowGetPlayinfo(h.hWin, cb); }, (int32_t s, uint32_t x, uint32_t y, uint32_t z),
                  r.s32Status = s; r.vecValues = vals(x, y, z)),
         vals(0, 0, 0)},
    };
}

// Lower-case hex without padding, to match the log text: 0 gives 0x0 and 0x8000003C gives
// 0x8000003c. The longest result is ten characters and fits the buffer with its terminator.
std::string hex(uint32_t v) {
    char buf[16];
    snprintf(buf, sizeof(buf), "0x%x", v);
    return buf;
}

// Adds live handles and a way to take an area's table away after the objects were made.
class OutputsTable : public Ops {
protected:
    // Parents come before children, as a track needs an output and a window needs a channel. These
    // calls reach the platform and are journalled, so a test clears the journal after this and
    // before the call it measures.
    Handles handles() {
        Handles h{};
        h.hOut = openOutput();
        h.hTrack = createTrack(h.hOut);
        h.hChan = openChannel();
        h.hWin = createWindow(h.hChan);
        return h;
    }
    // The text a method logs when its area has no platform table.
    const char* tableMessage(Area e) { return e == Area::kAout ? "pstDevice_aout is NULL" : "pstDevice_vout is NULL"; }
    // Takes away the table the service already holds. The service fetches its table on open, so
    // the getter is made to answer null and the service is opened again. Handles have to be made
    // before this, because creating them needs the table.
    void dropTable(Area e) {
        halctl::setGetterNull(e, true);
        if (e == Area::kAout) aout->ServiceAoutOpen({});
        else vout->ServiceVoutOpen({});
        // Restored at once, so a service open called by the row under test can fetch a table
        // again.
        halctl::setGetterNull(e, false);
    }
};

}  // namespace

// Catches a row dropped or added by mistake, which the loops in the other tests would pass over
// silently.
TEST_F(OutputsTable, EveryMethodCountsAsTheTableSays) {
    size_t nAout = 0, nVout = 0;
    // The conditional yields a reference to one of the two counters, and the increment applies to
    // that one.
    for (const Row& r : rows()) (r.enArea == Area::kAout ? nAout : nVout)++;
    EXPECT_EQ(29u, nAout);
    EXPECT_EQ(31u, nVout);
}

// For each row, the area's table is removed after the handles exist, then the method is called and
// its fallback answer checked.
TEST_F(OutputsTable, TableMissingAnswersMinusOneAndItsDefaults) {
    for (const Row& r : rows()) {
        SCOPED_TRACE(r.pszMethod);
        Handles h = handles();
        dropTable(r.enArea);
        // Making the handles and reopening the service without a table both leave traces, so log
        // and journal are emptied just before the measured call.
        m_log.clear();
        halctl::clearJournal();
        Result res = r.fnCall(*this, h);
        bool bService = r.s32Word < 0;
        // ServiceAoutOpen and its siblings have no platform operation and report success even
        // here; everything else reports -1.
        EXPECT_EQ(bService ? 0 : -1, res.s32Status);
        // A method with a result callback must answer through it exactly once, on failure too, or
        // its client would be left without a result.
        if (res.s32Callbacks >= 0) {
            EXPECT_EQ(1, res.s32Callbacks);
        }
        if (!bService) {
            // The fallback is not zero throughout: the channel mode row expects 8 and the HDR type
            // row 7.
            EXPECT_EQ(r.vecMissing, res.vecValues);
            // A byte getter that fails answers one zero byte, not an empty vector.
            if (r.u32Record != 0) {
            EXPECT_EQ(std::vector<uint8_t>{0}, res.vecBytes);
        }
            // Two separate searches: one for the prefix with the method's name, one for the
            // message naming the missing table.
            EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, "", std::string("[") + r.pszMethod + ":"));
            EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, "", tableMessage(r.enArea))) << m_log.dump();
        }
        // The refusal must happen before any platform call in this area.
        EXPECT_TRUE(callsOf(r.enArea).empty());
        // Each row gets a fresh fixture, so the dropped table and used-up handles do not leak into
        // the next one. Ending on SetUp keeps the pairs balanced, because the framework runs its
        // own TearDown after the body.
        TearDown();
        SetUp();
    }
}

// Scripts a failure into the one slot the row names. The status, the slot reached and the log line
// then show together that the method calls the right operation and passes its answer through
// unchanged.
TEST_F(OutputsTable, AFailingOperationAtItsWordPassesItsStatusAndLogsItsName) {
    for (const Row& r : rows()) {
        // No operation to fail, and pszOp is null for these rows.
        if (r.s32Word < 0) continue;
        SCOPED_TRACE(r.pszMethod);
        Handles h = handles();
        // The status carries the slot number: word 3 gives 0x80000003 and word 60 gives
        // 0x8000003c. A method that reached another slot would not see this value. Word 0 still
        // gives a non-zero, negative status.
        uint32_t u32Status = 0x80000000u | static_cast<uint32_t>(r.s32Word);
        // Scripted after the handles are made. The rows for aout_open, track_create,
        // vout_open_channel and vout_window_create would otherwise break their own preparation.
        halctl::scriptStatus(r.enArea, r.s32Word, static_cast<int32_t>(u32Status));
        m_log.clear();
        halctl::clearJournal();
        Result res = r.fnCall(*this, h);
        EXPECT_EQ(static_cast<int32_t>(u32Status), res.s32Status);
        if (res.s32Callbacks >= 0) {
            EXPECT_EQ(1, res.s32Callbacks);
        }
        // The getter does not pass on a partly filled record when its operation fails.
        if (r.u32Record != 0) {
            EXPECT_EQ(std::vector<uint8_t>{0}, res.vecBytes);
        }
        std::vector<halctl::Call> calls = callsOf(r.enArea);
        // One call exactly: no retry and no helper operation beside it. The assert also guards the
        // calls[0] reads below.
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(r.s32Word, calls[0].s32Word);
        EXPECT_EQ(r.pszOp, calls[0].strOp);
        std::string strPrefix = std::string("[") + r.pszMethod + ":";
        switch (r.enLog) {
            case kOpFailed:
                // For AoutOpenInClass this looks for "aout_open failed:0x80000003".
                EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, "", std::string(r.pszOp) + " failed:" + hex(u32Status)))
                    << m_log.dump();
                EXPECT_TRUE(m_log.contains(strPrefix));
                break;
            case kNoStatus:
                EXPECT_TRUE(m_log.contains(strPrefix + ""));
                EXPECT_TRUE(m_log.contains(std::string(r.pszOp) + " failed"));
                // The failure is logged, but its value must not appear. The client still gets the
                // value, as checked above.
                EXPECT_FALSE(m_log.contains(hex(u32Status)));
                break;
            case kNoLog:
                // The failure reaches the client through the status alone, without any log record.
                EXPECT_EQ(0u, m_log.records().size()) << m_log.dump();
                break;
            case kHdrForm:
                // Here "failed" follows the closing bracket directly, with no operation name
                // between them, and a full stop ends the status: "] failed:0x8000003c.".
                EXPECT_TRUE(m_log.contains(strPrefix + "") && m_log.contains("] failed:" + hex(u32Status) + "."))
                    << m_log.dump();
                break;
        }
        // Drops the scripted status with the rest of the fixture. When the assert above leaves the
        // test early, the framework's own TearDown ends the row instead.
        TearDown();
        SetUp();
    }
}

// Covers the eight rows that have a record size. They only read, so the fixture is kept and each
// round simply opens another set of handles.
TEST_F(OutputsTable, RecordGettersAnswerExactlyTheRecordOnSuccess) {
    for (const Row& r : rows()) {
        if (r.u32Record == 0) continue;
        SCOPED_TRACE(r.pszMethod);
        Handles h = handles();
        halctl::clearJournal();
        Result res = r.fnCall(*this, h);
        EXPECT_EQ(0, res.s32Status);
        EXPECT_EQ(1, res.s32Callbacks);
        // The size must match the platform's record exactly, with neither padding nor a length
        // prefix added by the service.
        ASSERT_EQ(r.u32Record, res.vecBytes.size());
        std::vector<halctl::Call> calls = callsOf(r.enArea);
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(res.vecBytes, calls[0].vecRecord);  // the platform's bytes, unchanged
    }
}

// A setter vector shorter than its platform record is refused with -1 and a log line, and
// nothing reaches the platform (which would read past the client's bytes).
TEST_F(OutputsTable, ShortSetterRecordsNeverReachThePlatform) {
    // Real handles, so that a refusal can come from the short record and not from a bad handle.
    Handles h = handles();
    // Unlike a Row, this closes over the fixture and the handles, and carries its own name for the
    // trace and the log check.
    struct Setter {
        const char* pszMethod;
        std::function<Result()> fnCall;
    };
    // Builds a callback that fills the caller's Result. The caller sets s32Callbacks to 0 first;
    // from the default of -1 a single answer would count up to 0 and fail the check.
    auto cb1 = [](Result& r) {
        return [&r](int32_t s, uint32_t) {
            r.s32Status = s;
            r.s32Callbacks++;
        };
    };
    // One byte too few is the tightest case for each record. An empty vector is added for
    // AoutOpenInClass and VoutWindowSet, where it is refused too. TrackCreate and VoutWindowCreate
    // are tried only with a short, non-empty vector, because for them an empty one means that no
    // attributes were given.
    const std::vector<Setter> setters = {
        {"AoutOpenInClass", [&] { Result r; r.s32Callbacks = 0; aout->AoutOpenInClass(bytes(HAL_AOUT_ATTR_SIZE - 1), cb1(r)); return r; }},
        {"AoutOpenInClass", [&] { Result r; r.s32Callbacks = 0; aout->AoutOpenInClass({}, cb1(r)); return r; }},
        {"TrackCreate", [&] { Result r; r.s32Callbacks = 0; aout->TrackCreate(h.hOut, bytes(HAL_AOUT_TRACK_ATTR_SIZE - 1), cb1(r)); return r; }},
        {"TrackSetParams", [&] { Result r; r.s32Status = aout->TrackSetParams(h.hTrack, bytes(HAL_AOUT_TRACK_PARAMS_SIZE - 1)); return r; }},
        {"TrackSetWeight", [&] { Result r; r.s32Status = aout->TrackSetWeight(h.hTrack, bytes(7)); return r; }},
        {"VoutOpenChannel", [&] { Result r; r.s32Callbacks = 0; vout->VoutOpenChannel(bytes(HAL_VOUT_CHANNEL_ATTR_SIZE - 1), cb1(r)); return r; }},
        {"VoutWindowCreate", [&] { Result r; r.s32Callbacks = 0; vout->VoutWindowCreate(h.hChan, bytes(HAL_VOUT_WINDOW_ATTR_SIZE - 1), cb1(r)); return r; }},
        {"VoutDisplaySet", [&] { Result r; r.s32Status = vout->VoutDisplaySet(0, bytes(HAL_VOUT_DISPLAY_SETTINGS_SIZE - 1)); return r; }},
        {"VoutWindowSet", [&] { Result r; r.s32Status = vout->VoutWindowSet(h.hWin, bytes(HAL_VOUT_WINDOW_SETTINGS_SIZE - 1)); return r; }},
        {"VoutWindowSet", [&] { Result r; r.s32Status = vout->VoutWindowSet(h.hWin, {}); return r; }},
    };
    for (const Setter& s : setters) {
        SCOPED_TRACE(s.pszMethod);
        halctl::clearJournal();
        m_log.clear();
        Result r = s.fnCall();
        EXPECT_EQ(-1, r.s32Status);
        // The setters that return their status directly leave this at -1.
        if (r.s32Callbacks >= 0) {
            EXPECT_EQ(1, r.s32Callbacks);
        }
        // Looks at the whole journal, not one area, so a stray call into the other service would
        // show as well.
        EXPECT_TRUE(halctl::journal().empty());
        EXPECT_TRUE(m_log.contains(std::string("[") + s.pszMethod + ":")) << m_log.dump();
        EXPECT_TRUE(m_log.contains("shorter than")) << m_log.dump();
    }
    // An empty weight vector has no data: the bounded copy fails and answers its code.
    halctl::clearJournal();
    // Kept out of the list above because this path is pinned only to a non-zero answer, not to -1
    // and the "shorter than" message.
    EXPECT_NE(0, aout->TrackSetWeight(h.hTrack, {}));
    EXPECT_TRUE(halctl::journal().empty());
    // Whole records, and the optional ones left empty, reach the platform as sent.
    halctl::clearJournal();
    // Three bytes more than the record: a longer vector is accepted.
    EXPECT_EQ(0, vout->VoutWindowSet(h.hWin, bytes(HAL_VOUT_WINDOW_SETTINGS_SIZE + 3, 1)));
    ASSERT_EQ(1u, halctl::journal().size());
    // What arrived is exactly one record long, so the three extra bytes did not go along.
    EXPECT_EQ(bytes(HAL_VOUT_WINDOW_SETTINGS_SIZE, 1), hidl_vec<uint8_t>(halctl::journal()[0].vecRecord));
}

// The optional video operations and the defaults that go with them.
TEST_F(OutputsTable, OptionalOperationsAndDefaults) {
    // The table is present here, but single slots in it are empty. That is a different case from
    // the missing table, and methods built on optional operations have to check for both.
    Handles h = handles();
    // Slots 60 and 64 are the HDR type and HDR path operations; slot 15 of the audio table is
    // aout_invoke.
    halctl::setSlotEmpty(Area::kVout, 60, true);
    halctl::setSlotEmpty(Area::kVout, 64, true);
    halctl::setSlotEmpty(Area::kAout, 15, true);
    m_log.clear();
    int n = 0;
    // The callback still runs and carries the same default type, 7, as with the table missing.
    vout->VoutWindowGetHdrType(h.hWin, [&](int32_t s, uint32_t t) {
        n++;
        EXPECT_EQ(-1, s);
        EXPECT_EQ(7u, t);
    });
    EXPECT_EQ(-1, vout->VoutWindowCloseHdrPath(h.hWin, 1));
    // One line from the getter and one from the close call.
    EXPECT_EQ(2u, m_log.count("] unsupport"));
    aout->AoutInvokeGetDolbyAtmosFlag(1, 2, [&](int32_t s, const hidl_vec<uint8_t>& b) {
        n++;
        EXPECT_EQ(-1, s);
        EXPECT_EQ(hidl_vec<uint8_t>({0}), b);
    });
    // A single message covers both the missing table and the empty slot.
    EXPECT_TRUE(m_log.contains("pstDevice_aout is NULL or sdk do not support aout_invoke"));
    // The expectations inside the callbacks check nothing if a callback is skipped, so the count
    // proves that both ran.
    EXPECT_EQ(2, n);
    // Fills the emptied slots again. New handles are opened after it, since the earlier ones
    // belong to the state before the reset.
    halctl::reset();
    // A failing operation leaves its out-values as it wrote them; the 8-bit forms.
    h = handles();
    // Word 33 is track_get_channel_mode. The operation fails without a scripted out-value, so the
    // client sees the method's starting value, 8, next to the error.
    halctl::scriptStatus(Area::kAout, 33, 0x80000021);
    aout->TrackGetChannelMode(h.hTrack, [&](int32_t s, uint32_t m) {
        EXPECT_EQ(static_cast<int32_t>(0x80000021), s);
        EXPECT_EQ(8u, m);
    });
    // Four bytes in little-endian order, read as the 32-bit value 3; it replaces the starting
    // value 8.
    halctl::scriptOut(Area::kAout, 33, {3, 0, 0, 0});
    aout->TrackGetChannelMode(h.hTrack, [&](int32_t, uint32_t m) { EXPECT_EQ(3u, m); });
    halctl::clearJournal();
    // The value is cut to its low eight bits: 0x1FF arrives as 0xFF, and 0x101 in the mute call
    // below as 0x01.
    EXPECT_EQ(0, vout->VoutWindowCloseHdrPath(h.hWin, 0x1FF));
    EXPECT_EQ(0, aout->TrackSetMute(h.hTrack, 0x101));
    std::vector<halctl::Call> j = halctl::journal();
    // The journal is shared by both areas and kept in call order, so the video call comes first.
    // Argument 0 is the handle and argument 1 the value.
    ASSERT_EQ(2u, j.size());
    EXPECT_EQ(0xFFu, j[0].vecArgs[1]);
    EXPECT_EQ(0x01u, j[1].vecArgs[1]);
}

// ServiceAoutOpen answers 0 also without a table; methods then answer -1 until a later
// open fetches one.
TEST_F(OutputsTable, ServiceOpenFetchesTheTableAgain) {
    // Opens without a table, then with one, and checks through AoutInit which state the service is
    // in.
    halctl::setGetterNull(Area::kAout, true);
    m_log.clear();
    // The open itself reports success; the log line below is the sign that no table came back.
    EXPECT_EQ(0, aout->ServiceAoutOpen({}));
    EXPECT_TRUE(m_log.contains("[ServiceAoutOpen:"));
    // The logged status is 0x0, although the line reports a failure, so 0 in this message does not
    // mean success.
    EXPECT_TRUE(m_log.contains("aout_open failed:0x0"));
    EXPECT_EQ(-1, aout->AoutInit());
    halctl::setGetterNull(Area::kAout, false);
    // No new service object is needed: the same one picks up the table on its next open.
    EXPECT_EQ(0, aout->ServiceAoutOpen({}));
    EXPECT_EQ(0, aout->AoutInit());
    EXPECT_EQ(0, aout->ServiceAoutClose());
    // The video service follows the same rule, with its own message.
    halctl::setGetterNull(Area::kVout, true);
    EXPECT_EQ(0, vout->ServiceVoutOpen({}));
    EXPECT_TRUE(m_log.contains("vout_open failed:0x0"));
    EXPECT_EQ(-1, vout->VoutInit());
}
