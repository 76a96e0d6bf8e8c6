// kvproc: the user proc tree of the device from a shell, as a reader of /proc sees it.
//   kvproc [ls]                  directories and entries
//   kvproc cat DIR/ENTRY         an entry's text (ENTRY alone: an entry at the top)
//   kvproc echo DIR/ENTRY WORDS  writes the line WORDS to the entry, prints its answer
#include <simkernel/sdk_control.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace sdk = simkernel::sdk;

namespace {

int usage() {
    std::fprintf(stderr, "usage: kvproc [ls] | cat DIR/ENTRY | echo DIR/ENTRY WORDS...\n");
    return 2;
}

// "dir/entry" or "entry"; false when either part is empty or there are more parts.
bool split(const std::string &strPath, std::string *pstrDir, std::string *pstrEntry) {
    size_t szSlash = strPath.find('/');
    if (szSlash == std::string::npos) {
        *pstrDir = "";
        *pstrEntry = strPath;
    } else {
        *pstrDir = strPath.substr(0, szSlash);
        *pstrEntry = strPath.substr(szSlash + 1);
        if (pstrDir->empty() || pstrEntry->find('/') != std::string::npos) return false;
    }
    return !pstrEntry->empty();
}

int list() {
    for (const std::string &strDir : sdk::procDirs()) std::printf("%s/\n", strDir.c_str());
    for (const sdk::ProcEntry &st : sdk::procEntries()) {
        std::printf("%s%s%s\n", st.strDir.c_str(), st.strDir.empty() ? "" : "/", st.strEntry.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 1 || (argc == 2 && std::strcmp(argv[1], "ls") == 0)) return list();
    if (argc < 3) return usage();
    std::string strDir, strEntry;
    if (!split(argv[2], &strDir, &strEntry)) return usage();
    std::string strText, strError;
    bool bOk;
    if (std::strcmp(argv[1], "cat") == 0 && argc == 3) {
        bOk = sdk::procRead(strDir, strEntry, &strText, 3000, &strError);
    } else if (std::strcmp(argv[1], "echo") == 0 && argc >= 4) {
        std::string strLine = argv[3];
        for (int i = 4; i < argc; i++) strLine += std::string(" ") + argv[i];
        bOk = sdk::procWrite(strDir, strEntry, strLine, &strText, 3000, &strError);
    } else {
        return usage();
    }
    if (!bOk) {
        std::fprintf(stderr, "kvproc: %s: %s\n", argv[2], strError.c_str());
        return 1;
    }
    std::fwrite(strText.data(), 1, strText.size(), stdout);
    return 0;
}
