// Weak stand-ins for the facade factory functions: a facade whose source file is part of
// the library defines its own and replaces the one here. Without it the getter answers
// null. Kept apart from the getters so that no call is resolved against these at compile
// time.
#include <KvTVManager.h>

#define KV_TV_FACADE_DEFAULT(Name)                                                               \
    __attribute__((weak)) TVFacadeRef<I##Name> create##Name(const sp<KvTVManager>& /*manager*/) { \
        return {};                                                                                \
    }

namespace android {

KV_TV_FACADE_DEFAULT(Picture)
KV_TV_FACADE_DEFAULT(Audio)
KV_TV_FACADE_DEFAULT(Video3D)
KV_TV_FACADE_DEFAULT(Factory)
KV_TV_FACADE_DEFAULT(SystemSetting)
KV_TV_FACADE_DEFAULT(SourceManager)
KV_TV_FACADE_DEFAULT(PCSetting)
KV_TV_FACADE_DEFAULT(HdmiCEC)
KV_TV_FACADE_DEFAULT(HdmiTx)
KV_TV_FACADE_DEFAULT(AtvChannel)
KV_TV_FACADE_DEFAULT(CusEx)

}  // namespace android
