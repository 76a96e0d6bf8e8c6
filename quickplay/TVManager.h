// TVManager: quick play's boot-source rules and source selection over TVManagerHal.
#pragma once

#include "TVManagerHal.h"

#include <utils/StrongPointer.h>

namespace android {

class TVManager {
public:
    // Made on first use; lives until the program ends.
    static TVManager* GetInstance();

    // The source the wake-up names, else the last selected one; -1 when none is known.
    int GetBootTvSource();
    // Deselects the current source, selects this one and, for a digital one, starts DTV
    // fast play; the select command's status.
    int SelectTvSource(int s32SourceId);
    static bool IsDtvSource(int s32SourceId);
    bool HasSignal();
    int GetSrcLockEnable(int s32SourceId);

    TVManager(const TVManager&) = delete;
    TVManager& operator=(const TVManager&) = delete;

private:
    TVManager();
    ~TVManager();

    sp<TVManagerHal> mHal;
};

}  // namespace android
