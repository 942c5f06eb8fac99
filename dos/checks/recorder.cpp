/*
 * Folds each noted call into one shared hash that depends on their order; recorder_begin must come
 * first, because the zeroed global lacks the FNV start value.
 */
#include "recorder.h"

Recorder recorder;

void recorder_begin()
{
    recorder.hash = FNV_OFFSET;
    recorder.calls = 0;
    recorder.retrace = 0;
}

void recorder_note(RecordKind kind, uint16_t argument, uint32_t value)
{
    uint32_t h = recorder.hash;
    h = fnv_byte(h, kind);
    h = fnv_byte(h, static_cast<uint8_t>(argument));
    h = fnv_byte(h, static_cast<uint8_t>(argument >> 8));
    for (uint8_t shift = 0; shift < 32; shift = static_cast<uint8_t>(shift + 8)) {
        h = fnv_byte(h, static_cast<uint8_t>(value >> shift));
    }
    recorder.hash = h;
    ++recorder.calls;
}

uint8_t recorder_read(uint16_t port)
{
    uint8_t value = 0xFF;
    if (port == 0x3DA) {
        value = recorder.retrace;
        // Flipped after the copy, so reads after recorder_begin give 0x00, 0x08, 0x00.
        recorder.retrace ^= 0x08;
    }
    recorder_note(RECORD_IN8, port, value);
    return value;
}
