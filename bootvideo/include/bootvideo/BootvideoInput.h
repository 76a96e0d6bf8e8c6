// Remote-control keys while the boot video plays: OK, mute, volume down and up, read from
// the input event devices on an input thread; long presses on a thread of their own; a
// status thread keeps the overlay's volume bar and mute icon up to date.
#pragma once

#include <linux/input.h>

#include <utils/RefBase.h>

namespace android {

class BootvideoUI;

void StartInput(int volume, sp<BootvideoUI> ui);
int StopInput();
bool IsPressKeyOK();
void ResetPressKeyOK();
int GetMute();

typedef int (*EvCallback)(int fd, unsigned int events);
int EvInit(EvCallback callback);
int EvWait(int timeout);
void EvDispatch();
void EvExit();
int InputCallback(int fd, unsigned int events);
void ProcessEvent(const struct input_event& event);
int EvGetInput(int fd, unsigned int events, struct input_event* event);

}  // namespace android
