// The PNG files the native program writes as screenshots (8-bit palette,
// or 8-bit RGB when scaled or with the sync view; not interlaced): read into
// RGBA bytes, as a canvas holds them; and indexed ones written, for the
// page's icon cut from a screenshot.
'use strict';

const zlib = require('node:zlib');

const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

function paeth(a, b, c) {
    const p = a + b - c;
    const pa = Math.abs(p - a);
    const pb = Math.abs(p - b);
    const pc = Math.abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The chunks of a PNG file the readers need: the header, the palette and
// the image data inflated.
function readChunks(bytes) {
    if (!bytes.subarray(0, 8).equals(SIGNATURE)) {
        throw new Error('not a PNG file');
    }
    let header = null;
    let palette = null;
    const data = [];
    for (let at = 8; at + 12 <= bytes.length;) {
        const size = bytes.readUInt32BE(at);
        const type = bytes.toString('latin1', at + 4, at + 8);
        const body = bytes.subarray(at + 8, at + 8 + size);
        if (type === 'IHDR') {
            header = {
                width: body.readUInt32BE(0),
                height: body.readUInt32BE(4),
                depth: body[8],
                colour: body[9],
                interlace: body[12],
            };
        } else if (type === 'PLTE') {
            palette = body;
        } else if (type === 'IDAT') {
            data.push(body);
        }
        at += 12 + size;
    }
    if (!header) {
        throw new Error('no image header');
    }
    return { header, palette, raw: zlib.inflateSync(Buffer.concat(data)) };
}

// Undoes the rows' filters of `raw`: `width` x `height` pixels of `bpp` bytes.
function unfilter(raw, width, height, bpp) {
    const line = width * bpp;
    if (raw.length !== height * (line + 1)) {
        throw new Error('image data of the wrong size');
    }
    const out = Buffer.alloc(line * height);
    for (let y = 0; y < height; y++) {
        const filter = raw[y * (line + 1)];
        const from = raw.subarray(y * (line + 1) + 1, (y + 1) * (line + 1));
        for (let x = 0; x < line; x++) {
            const left = x >= bpp ? out[y * line + x - bpp] : 0;
            const up = y > 0 ? out[(y - 1) * line + x] : 0;
            const upLeft = x >= bpp && y > 0 ? out[(y - 1) * line + x - bpp] : 0;
            const predictions = [0, left, up, (left + up) >> 1, paeth(left, up, upLeft)];
            if (filter >= predictions.length) {
                throw new Error(`unknown filter ${filter} on line ${y}`);
            }
            out[y * line + x] = (from[x] + predictions[filter]) & 0xff;
        }
    }
    return out;
}

function readIndexedAsRgba(bytes) {
    const { header, palette, raw } = readChunks(bytes);
    if (header.depth !== 8 || header.colour !== 3 || header.interlace !== 0 || !palette) {
        throw new Error('not an 8-bit indexed PNG');
    }
    const { width, height } = header;
    const indices = unfilter(raw, width, height, 1);
    const rgba = Buffer.alloc(width * height * 4);
    for (let i = 0; i < indices.length; i++) {
        const entry = indices[i] * 3;
        if (entry + 2 >= palette.length) {
            throw new Error(`pixel ${i} uses colour ${indices[i]}, past the palette`);
        }
        rgba[i * 4] = palette[entry];
        rgba[i * 4 + 1] = palette[entry + 1];
        rgba[i * 4 + 2] = palette[entry + 2];
        rgba[i * 4 + 3] = 255;
    }
    return { width, height, rgba, indices, palette };
}

// An 8-bit RGB PNG (not interlaced), as the native program writes frames
// scaled or with the sync view, read into RGBA bytes.
function readRgbAsRgba(bytes) {
    const { header, raw } = readChunks(bytes);
    if (header.depth !== 8 || header.colour !== 2 || header.interlace !== 0) {
        throw new Error('not an 8-bit RGB PNG');
    }
    const { width, height } = header;
    const rgb = unfilter(raw, width, height, 3);
    const rgba = Buffer.alloc(width * height * 4);
    for (let i = 0; i < width * height; i++) {
        rgb.copy(rgba, i * 4, i * 3, i * 3 + 3);
        rgba[i * 4 + 3] = 255;
    }
    return { width, height, rgba };
}

function chunk(type, body) {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(body.length, 0);
    head.write(type, 4, 'latin1');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(body, zlib.crc32(head.subarray(4))) >>> 0, 0);
    return Buffer.concat([head, body, crc]);
}

// An 8-bit indexed PNG of `indices` (one byte a pixel, rows top down).
function writeIndexed(width, height, palette, indices) {
    const header = Buffer.alloc(13);
    header.writeUInt32BE(width, 0);
    header.writeUInt32BE(height, 4);
    header[8] = 8;
    header[9] = 3;
    const raw = Buffer.alloc(height * (width + 1));
    for (let y = 0; y < height; y++) {
        indices.copy(raw, y * (width + 1) + 1, y * width, (y + 1) * width);
    }
    return Buffer.concat([SIGNATURE, chunk('IHDR', header), chunk('PLTE', palette),
                          chunk('IDAT', zlib.deflateSync(raw, { level: 9 })), chunk('IEND', Buffer.alloc(0))]);
}

module.exports = { readIndexedAsRgba, readRgbAsRgba, writeIndexed };
