// The switch of the DOS check program's platform layer.
#pragma once

#include <stdint.h>

struct CheckPlatform {
    uint8_t recording;  // 1: platform calls go to the recorder
};

extern CheckPlatform check_platform;
