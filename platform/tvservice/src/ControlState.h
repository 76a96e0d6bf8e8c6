// What TVService.cpp shares with the control side (TVServiceControl.cpp).
#pragma once

#include <tvservice/TVServiceControl.h>

namespace android {
class TVService;
namespace tvservice_ctl {
namespace detail {

uint32_t registerService(TVService* pService);  // gives the service's serial
void unregisterService(TVService* pService);
void record(Event stEvent);
// The scripted answer for the next request, if any, and the delay before answering.
bool takeAnswer(Answer* pstAnswer);
uint32_t delayMs();
uint32_t commandDelayMs(int32_t s32Command);
uint32_t enterInvoke();  // requests now inside invoke, this one included
void leaveInvoke();
void startServer();  // once per process; a socket served by another process is left alone

}  // namespace detail
}  // namespace tvservice_ctl
}  // namespace android
