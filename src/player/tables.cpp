// The player's fixed tables.
#include "player/player.h"

// GF1 Current Volume for channel volume 0..64, logarithmic: for volume
// 2^k + j (0 <= j < 2^k) the value is 9600h + k x F00h + j x (F00h >> k),
// less 0Fh at the powers of two; volume 0 is silence. Each doubling of the
// volume adds F00h, one step of the register's exponent.
const uint16_t volume_table[65] = {
    0x0000, 0x95F1, 0xA4F1, 0xAC80, 0xB3F1, 0xB7C0, 0xBB80, 0xBF40, 0xC2F1, 0xC4E0, 0xC6C0, 0xC8A0, 0xCA80,
    0xCC60, 0xCE40, 0xD020, 0xD1F1, 0xD2F0, 0xD3E0, 0xD4D0, 0xD5C0, 0xD6B0, 0xD7A0, 0xD890, 0xD980, 0xDA70,
    0xDB60, 0xDC50, 0xDD40, 0xDE30, 0xDF20, 0xE010, 0xE0F1, 0xE178, 0xE1F0, 0xE268, 0xE2E0, 0xE358, 0xE3D0,
    0xE448, 0xE4C0, 0xE538, 0xE5B0, 0xE628, 0xE6A0, 0xE718, 0xE790, 0xE808, 0xE880, 0xE8F8, 0xE970, 0xE9E8,
    0xEA60, 0xEAD8, 0xEB50, 0xEBC8, 0xEC40, 0xECB8, 0xED30, 0xEDA8, 0xEE20, 0xEE98, 0xEF10, 0xEF88, 0xEFF1,
};

// One sine period for the vibrato, indexed by vib_pos 0..63: each value lies
// within 1 of 254 x sin(2 pi i / 64). The halves are not exact mirrors of
// each other; these are the values the demo plays with.
const int16_t vibrato_table[64] = {
    0,    24,   49,   73,   97,   120,  141,  161,  180,  197,  211,  224,  235,  243,  250,  253,
    254,  253,  250,  244,  235,  225,  212,  197,  180,  162,  141,  120,  97,   74,   50,   25,
    0,    -24,  -49,  -73,  -97,  -119, -141, -161, -179, -196, -211, -224, -235, -243, -249, -253,
    -254, -253, -250, -244, -235, -225, -212, -197, -180, -162, -142, -120, -98,  -74,  -50,  -25,
};
