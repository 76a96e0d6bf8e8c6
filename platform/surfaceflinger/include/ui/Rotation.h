// Display rotation of a projection, in quarter turns.
#pragma once

namespace android {
namespace ui {

enum class Rotation { Rotation0 = 0, Rotation90 = 1, Rotation180 = 2, Rotation270 = 3 };

inline Rotation toRotation(int quarterTurns) {
    switch (quarterTurns) {
        case 1: return Rotation::Rotation90;
        case 2: return Rotation::Rotation180;
        case 3: return Rotation::Rotation270;
        default: return Rotation::Rotation0;
    }
}

}  // namespace ui
}  // namespace android
