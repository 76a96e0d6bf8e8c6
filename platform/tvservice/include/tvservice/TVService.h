// libkvtvservice: the TV middleware service object that the TV-middleware bridge hosts in
// its process. This stand-in simulates the middleware: it answers every TV command id with
// a settings model (a setter's value is what the matching getter answers afterwards),
// keeps the callbacks it is given and sends its notifications to them through hwNotify
// from threads of its own.
#pragma once

#include <binder/Parcel.h>
#include <utils/RefBase.h>
#include <utils/StrongPointer.h>
#include <vendor/korvane/hardware/hwtvmw/1.0/IHwtvmwCallback.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace android {

class TVService : public virtual RefBase {
public:
    using Callback = ::vendor::korvane::hardware::hwtvmw::V1_0::IHwtvmwCallback;

    TVService();

    // The order of these virtual operations is the object's contract with its host: the
    // two destructor entries, setCallback, disconnect, then invoke as the fifth entry of
    // the virtual table. Keep new virtual operations after invoke.
    virtual ~TVService();
    // Keeps the callback (a callback given twice is kept twice); 0.
    virtual int setCallback(const sp<Callback>& callback);
    // Forgets one entry of that callback; 0, or -1 when it was not kept.
    virtual int disconnect(const sp<Callback>& callback);
    // Answers one request (a TV command id and its arguments, read from position 0) with a
    // status word and the payload; always 0.
    virtual int invoke(const Parcel& request, Parcel* reply);

    // Sends one notification to every kept callback, from a thread of the service's own,
    // and waits until they all answered. Returns how many were sent; their answers are
    // appended to pvecReplies (may be null).
    int notify(uint32_t u32Type, const std::string& strArg1, const std::string& strArg2,
               std::vector<std::string>* pvecReplies);

    size_t callbackCount() const;
    uint32_t serial() const { return m_u32Serial; }

    // Keeps strValue as what getter u16Getter answers for the key bytes strKey, as a setter
    // would (SourceModel.cpp).
    void setSetting(uint16_t u16Getter, const std::string& strKey, const std::string& strValue);

private:
    void answer(const Parcel& request, Parcel* reply);
    // What an action does to the model beyond its status (SourceModel.cpp): a selected
    // source becomes what the source getters answer.
    void onAction(uint16_t u16Id, const uint8_t* pu8Args, size_t u32ArgLen);

    const uint32_t m_u32Serial;
    // Lock order: m_mutexCallbacks and m_mutexSettings are never held together, and no lock
    // is held while a callback or a client is called.
    mutable std::mutex m_mutexCallbacks;
    std::vector<sp<Callback>> m_vecCallbacks;
    std::mutex m_mutexSettings;
    // (getter id, key bytes) -> the value bytes the getter answers
    std::map<std::pair<uint16_t, std::string>, std::string> m_mapSettings;
};

}  // namespace android
