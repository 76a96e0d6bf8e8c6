// The process-wide manager of a test process, made as any program of the device makes it.
#pragma once

#include <KvTVManager.h>
#include <TVCreator.h>

namespace kvtvtest {

inline ::android::KvTVManager& processManager() {
    using ::android::TVCreator;
    {
        ::android::Mutex::Autolock _l(TVCreator::mITVManagerLock);
        if (TVCreator::mITVManager == nullptr) TVCreator::mITVManager = new ::android::KvTVManager();
    }
    return *static_cast<::android::KvTVManager*>(TVCreator::mITVManager.load());
}

}  // namespace kvtvtest
