// Reads the PCM WAV files the native program writes: the format chunk's
// facts and the data chunk's bytes.
'use strict';

function read(bytes) {
    if (bytes.length < 12 || bytes.toString('latin1', 0, 4) !== 'RIFF' || bytes.toString('latin1', 8, 12) !== 'WAVE') {
        throw new Error('not a RIFF WAVE file');
    }
    let format = null;
    let data = null;
    for (let at = 12; at + 8 <= bytes.length;) {
        const id = bytes.toString('latin1', at, at + 4);
        const size = bytes.readUInt32LE(at + 4);
        const body = bytes.subarray(at + 8, at + 8 + size);
        if (body.length !== size) {
            throw new Error(`the ${id} chunk runs past the end of the file`);
        }
        if (id === 'fmt ') {
            format = {
                tag: body.readUInt16LE(0),
                channels: body.readUInt16LE(2),
                rate: body.readUInt32LE(4),
                bits: body.readUInt16LE(14),
            };
        } else if (id === 'data') {
            data = body;
        }
        at += 8 + size + (size & 1);
    }
    if (!format || !data) {
        throw new Error('no format or data chunk');
    }
    return { ...format, data };
}

module.exports = { read };
