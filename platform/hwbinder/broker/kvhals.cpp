// kvhals: lists the hardware services the broker has registered, in the manner of lshal:
// interface and instance, transport, the serving process and the processes that hold a
// reference to the service.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <hwbinder/HwServiceRegistry.h>
#include <hwbinder/ProcessState.h>

namespace {

// Printed to stdout for a help request, but to stderr after the error line for an unknown
// argument.
const char kUsage[] =
    "usage: kvhals [-i] [-t] [-p] [-c] [-n]\n"
    "Lists the hardware services of the device; the columns asked for, in this order\n"
    "(default: all of them):\n"
    "  -i    interface and instance (package@version::IName/instance)\n"
    "  -t    transport\n"
    "  -p    the server's pid\n"
    "  -c    the clients' pids (other processes holding a reference)\n"
    "  -n, --neat   no header line\n"
    "  -h, --help   this text\n";

// Everything starts false so that main can tell when no column was asked for; bNeat is not a
// column and takes no part in that test.
struct Columns {
    bool bInterface = false, bTransport = false, bServer = false, bClients = false, bNeat = false;
};

// The header and the service rows both go through here, so they share widths and a fixed column
// order, whatever the order of the options.
void row(const Columns& stCols, const std::string& strIface, const char* pszTransport, const std::string& strServer,
         const std::string& strClients) {
    std::string strLine;
    auto add = [&strLine](const std::string& strCell, int s32Width) {
        if (!strLine.empty()) strLine += ' ';
        strLine += strCell;
        // Pads but never cuts: a 75-character name in the 70-wide column pushes the rest of its
        // row right. Comparing first keeps the unsigned subtraction from wrapping.
        if (strCell.size() < static_cast<size_t>(s32Width)) strLine.append(s32Width - strCell.size(), ' ');
    };
    if (stCols.bInterface) add(strIface, 70);
    if (stCols.bTransport) add(pszTransport, 10);
    if (stCols.bServer) add(strServer, 7);
    // Width 0 adds no padding, as nothing follows this column.
    if (stCols.bClients) add(strClients, 0);
    while (!strLine.empty() && strLine.back() == ' ') strLine.pop_back();
    printf("%s\n", strLine.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    using namespace android::hardware;
    Columns stCols;
    for (int i = 1; i < argc; i++) {
        // Takes effect when reached, so an unknown argument before it still ends with status 2.
        if (!strcmp(argv[i], "-h") || !strcmp(argv[i], "--help")) {
            fputs(kUsage, stdout);
            return 0;
        } else if (!strcmp(argv[i], "-i")) {
            stCols.bInterface = true;
        } else if (!strcmp(argv[i], "-t")) {
            stCols.bTransport = true;
        } else if (!strcmp(argv[i], "-p")) {
            stCols.bServer = true;
        } else if (!strcmp(argv[i], "-c")) {
            stCols.bClients = true;
        } else if (!strcmp(argv[i], "-n") || !strcmp(argv[i], "--neat")) {
            stCols.bNeat = true;
        } else {
            fprintf(stderr, "kvhals: unknown argument %s\n%s", argv[i], kUsage);
            return 2;
        }
    }
    // With -n alone all four columns are still shown.
    if (!stCols.bInterface && !stCols.bTransport && !stCols.bServer && !stCols.bClients) {
        stCols.bInterface = stCols.bTransport = stCols.bServer = stCols.bClients = true;
    }
    // Tested before any row is printed, so stdout stays empty on this failure.
    if (!ProcessState::self()->isConnected()) {
        fprintf(stderr, "kvhals: no hardware-binder broker\n");
        return 1;
    }
    if (!stCols.bNeat) row(stCols, "Interface", "Transport", "Server", "Clients");
    for (auto& s : registry::listServiceInfo()) {
        std::string strClients;
        // Each lookup is a further registry call per service, made only when the column is shown.
        // A service gone since the listing yields an empty cell.
        if (stCols.bClients) {
            for (pid_t pid : registry::listServiceClients(s.name)) {
                if (!strClients.empty()) strClients += ' ';
                strClients += std::to_string(pid);
            }
        }
        row(stCols, s.name, "hwbinder", std::to_string(s.pid), strClients);
    }
    return 0;
}
