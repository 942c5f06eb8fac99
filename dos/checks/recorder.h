// The recording layer under the core checks: every platform call folds into
// one running hash instead of reaching a machine, reads answer from a fixed
// model, and the screen is plain memory. The DOS check program and the host
// check runner both put it under the same core, so equal hashes mean the
// core did the same on the real processor as on the host.
#pragma once

#include <stdint.h>

// 32-bit FNV-1a.
enum : uint32_t {
    FNV_OFFSET = 2166136261u,
    FNV_PRIME = 16777619u,
};

inline uint32_t fnv_byte(uint32_t hash, uint8_t byte) { return (hash ^ byte) * FNV_PRIME; }

inline uint32_t fnv_bytes(uint32_t hash, const uint8_t* bytes, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        hash = fnv_byte(hash, bytes[i]);
    }
    return hash;
}

// What one platform call was; each folds in as kind, 16-bit argument and
// 32-bit value, little end first.
enum RecordKind : uint8_t {
    RECORD_OUT8 = 1,
    RECORD_OUT16,
    RECORD_IN8,
    RECORD_CLI,
    RECORD_STI,
    RECORD_GET_VECTOR,
    RECORD_SET_VECTOR,
    RECORD_CALL_HANDLER,
    RECORD_PRINT,
    RECORD_SET_MODE,
};

struct Recorder {
    uint32_t hash;
    uint32_t calls;
    uint8_t retrace;  // the input status bit 3 that the next read of 3DAh shows
    uint8_t* screen;  // SCREEN_BYTES of memory, given by the platform
};

extern Recorder recorder;

// Starts a new recording (hash and count cleared, retrace off); the screen
// is left as it is.
void recorder_begin();
void recorder_note(RecordKind kind, uint16_t argument, uint32_t value);
// The model behind reads: 3DAh alternates retrace off and on from read to
// read, so every wait for a retrace edge ends; every other port reads FFh,
// as an empty ISA port does.
uint8_t recorder_read(uint16_t port);

// The far pointers that the recording layer hands out.
enum : uint32_t {
    RECORDED_OLD_VECTOR = 0xF000FEA5u,  // segment:offset, what the vector held
    RECORDED_ENTRY = 0x1234000Cu,       // the interrupt entry's address
};
