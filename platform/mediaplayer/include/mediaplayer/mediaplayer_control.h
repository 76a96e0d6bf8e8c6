// Test control of the media player service stand-in (never included by the system's code).
// Talks to the service "media.player" of this process's binder over its control codes.
#pragma once

#include <string>
#include <vector>

namespace android {
namespace mediaplayer_control {

// What the service was asked and what it sent, oldest first, e.g. "create 1 pid 42",
// "setDataSource 1 size 1234 duration 3000", "surface 1 layer 7", "prepareAsync 1",
// "notify 1 1 0", "frame 1 1200", "stop 1", "destroy 1". The newest 4096 lines are kept.
// False when no service is registered.
bool journal(std::vector<std::string>* lines);
bool clearJournal();
// Players alive in the service.
int players();

}  // namespace mediaplayer_control
}  // namespace android
