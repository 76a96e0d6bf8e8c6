// The control socket: one command per connection, answered whole; a slow command blocks
// other connections only when they are answered inline; a served path is left alone and
// a stale socket file is replaced.
#include <ctlsock/ControlSocket.h>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using ::android::ctlsock::Dispatch;
using ::android::ctlsock::remote;
using ::android::ctlsock::ServerConfig;
using ::android::ctlsock::startServer;
using namespace std::chrono_literals;

namespace {

// A command "wait" that blocks until "release" arrives on another connection.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    // Never set back to false, so once released, a later "wait" on the same gate returns
    // immediately. Guarded by mutex.
    bool bOpen = false;

    std::string execute(const std::string& strLine) {
        if (strLine == "wait") {
            std::unique_lock<std::mutex> lock(mutex);
            // Waiting gives up the mutex, which lets "release" take it on another thread. The
            // predicate also covers a release that came first. Three seconds is shorter than the
            // connection's 5-second timeout and the client's 30, so a blocked command still
            // delivers its answer.
            bool bReleased = cv.wait_for(lock, 3s, [&] { return bOpen; });
            return bReleased ? "released\n" : "timed out\n";
        }
        if (strLine == "release") {
            std::lock_guard<std::mutex> lock(mutex);
            bOpen = true;
            cv.notify_all();
            return "ok\n";
        }
        // The brackets make a leftover newline or a cut line visible in the comparison.
        return "echo [" + strLine + "]\n";
    }
    bool isOpen() {
        std::lock_guard<std::mutex> lock(mutex);
        return bOpen;
    }
};

// The callback keeps only the pointer, so the gate has to outlive the server thread; the tests
// therefore pass static gates.
ServerConfig config(const char* pszPath, Dispatch enDispatch, Gate* pGate) {
    ServerConfig stConfig;
    stConfig.pszPath = pszPath;
    stConfig.s32TimeoutSec = 5;
    stConfig.enDispatch = enDispatch;
    stConfig.fnExecute = [pGate](const std::string& strLine) { return pGate->execute(strLine); };
    return stConfig;
}

TEST(ControlSocket, AnswersOneLineWholeAndRefusesNoServer) {
    static Gate s_gate;  // the server thread outlives the test
    startServer(config("/tmp/ctlsock_echo", Dispatch::kInline, &s_gate));
    std::string strAnswer;
    ASSERT_TRUE(remote("/tmp/ctlsock_echo", "hello world", &strAnswer));
    EXPECT_EQ("echo [hello world]\n", strAnswer);
    // Well above the 4096-byte receive buffers, yet below the server's limit of 1048576 bytes for
    // a line.
    std::string strBig(200000, 'x');  // more than one read on either side
    ASSERT_TRUE(remote("/tmp/ctlsock_echo", strBig, &strAnswer));
    EXPECT_EQ("echo [" + strBig + "]\n", strAnswer);

    // The old text shows that remote clears the answer even when it cannot connect.
    strAnswer = "stale";
    EXPECT_FALSE(remote("/tmp/ctlsock_nobody", "hello", &strAnswer));
    EXPECT_EQ("", strAnswer);
}

TEST(ControlSocket, ThreadPerConnectionAnswersWhileAnotherWaits) {
    static Gate s_gate;
    startServer(config("/tmp/ctlsock_threads", Dispatch::kThreadPerConnection, &s_gate));
    // remote blocks until the answer is complete, so "wait" needs a thread of its own while this
    // one sends "release".
    auto waiting = std::async(std::launch::async, [] {
        std::string strAnswer;
        remote("/tmp/ctlsock_threads", "wait", &strAnswer);
        return strAnswer;
    });
    std::this_thread::sleep_for(100ms);  // let "wait" arrive first
    std::string strAnswer;
    ASSERT_TRUE(remote("/tmp/ctlsock_threads", "release", &strAnswer));
    EXPECT_EQ("ok\n", strAnswer);
    EXPECT_EQ("released\n", waiting.get());
}

TEST(ControlSocket, InlineServesConnectionsInTurn) {
    static Gate s_gate;
    startServer(config("/tmp/ctlsock_inline", Dispatch::kInline, &s_gate));
    auto waiting = std::async(std::launch::async, [] {
        std::string strAnswer;
        remote("/tmp/ctlsock_inline", "wait", &strAnswer);
        return strAnswer;
    });
    // Gives "wait" time to be accepted first; in the opposite order it would find the gate open
    // and answer "released".
    std::this_thread::sleep_for(100ms);
    // "release" is only read after "wait" has given up.
    std::string strAnswer;
    // This connection sits in the listen queue until "wait" times out after 3 seconds, which the
    // client's 30-second timeout allows for.
    ASSERT_TRUE(remote("/tmp/ctlsock_inline", "release", &strAnswer));
    EXPECT_EQ("ok\n", strAnswer);
    EXPECT_EQ("timed out\n", waiting.get());
}

TEST(ControlSocket, ServedPathIsLeftAloneAndStaleFileReplaced) {
    // Separate gates reveal which server ran a command, because "release" opens only the gate of
    // the one that received it.
    static Gate s_first, s_second, s_fresh;
    startServer(config("/tmp/ctlsock_shared", Dispatch::kInline, &s_first));
    // Finds the path answering and returns without touching the socket file, so s_second is never
    // used by a server.
    startServer(config("/tmp/ctlsock_shared", Dispatch::kInline, &s_second));
    std::string strAnswer;
    ASSERT_TRUE(remote("/tmp/ctlsock_shared", "release", &strAnswer));
    EXPECT_TRUE(s_first.isOpen());
    EXPECT_FALSE(s_second.isOpen());

    // A socket file whose server has gone.
    int s32Fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s32Fd, 0);
    struct sockaddr_un stAddr {};
    stAddr.sun_family = AF_UNIX;
    snprintf(stAddr.sun_path, sizeof(stAddr.sun_path), "%s", "/tmp/ctlsock_stale");
    // Removes what an earlier run may have left, since bind would fail on an existing file.
    unlink("/tmp/ctlsock_stale");
    ASSERT_EQ(0, bind(s32Fd, reinterpret_cast<struct sockaddr*>(&stAddr), sizeof(stAddr)));
    // Closing the socket does not remove its file, so the path stays behind with nobody listening.
    close(s32Fd);
    // Confirms that the path really is dead before startServer is asked to replace it.
    ASSERT_FALSE(remote("/tmp/ctlsock_stale", "x", &strAnswer));
    startServer(config("/tmp/ctlsock_stale", Dispatch::kInline, &s_fresh));
    ASSERT_TRUE(remote("/tmp/ctlsock_stale", "x", &strAnswer));
    EXPECT_EQ("echo [x]\n", strAnswer);
}

TEST(ControlSocket, SplitCommandTakesFirstWordAndTheRest) {
    struct Case {
        const char* pszLine;
        const char* pszCmd;
        std::vector<std::string> vecArgs;
    };
    // Leading blanks, tabs and a trailing newline all act as separators and never end up in a
    // word.
    const Case cases[] = {
        {"", "", {}},
        {"  pid \n", "pid", {}},
        {"answer 0x1\t 2", "answer", {"0x1", "2"}},
    };
    for (const Case& c : cases) {
        // Both outputs start with old content, so the empty line also proves that they are
        // cleared.
        std::string strCmd = "stale";
        std::vector<std::string> vecArgs{"stale"};
        ::android::ctlsock::splitCommand(c.pszLine, &strCmd, &vecArgs);
        EXPECT_EQ(c.pszCmd, strCmd) << c.pszLine;
        EXPECT_EQ(c.vecArgs, vecArgs) << c.pszLine;
    }
}

}  // namespace
