// A stand-in's control socket: a unix stream socket that takes one command line per
// connection from a peer of the same uid, answers it and closes. Everything a stand-in
// lets a test control across processes goes through one of these.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace android {
namespace ctlsock {

// The answer to one command line (without its newline).
using Execute = std::function<std::string(const std::string& strLine)>;

enum class Dispatch {
    kInline,               // connections answered one after another on the server thread
    kThreadPerConnection,  // each connection on a thread of its own, so a slow one blocks no other
};

// The two strings are constants: the server keeps the pointers for the process's life.
struct ServerConfig {
    const char* pszPath = nullptr;
    const char* pszLogTag = "KvCtlSock";  // tag of the server's log lines
    int s32TimeoutSec = 10;               // send and receive timeout of a connection
    Dispatch enDispatch = Dispatch::kInline;
    Execute fnExecute;
};

// Serves stConfig.pszPath on a detached thread, unless another process already serves it
// (then nothing). A stale socket file is replaced. The caller starts it once per process.
void startServer(const ServerConfig& stConfig);

// Splits a command line into its first word and the words after it (blanks separate them).
void splitCommand(const std::string& strLine, std::string* pstrCmd, std::vector<std::string>* pvecArgs);

// Sends strLine to the server at pszPath and collects its whole answer; false when the
// server cannot be reached or the exchange fails.
bool remote(const char* pszPath, const std::string& strLine, std::string* pstrAnswer);

}  // namespace ctlsock
}  // namespace android
