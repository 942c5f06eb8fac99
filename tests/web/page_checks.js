// What the browser tests share: opening the page until it is ready, the
// hash the audio thread keeps of what it played, and comparing bytes.
'use strict';

// The hash the audio thread keeps of what it played (FNV-1a, 32 bits, over
// the 16-bit values in order).
function playedHash(data, frames) {
    let hash = 0x811c9dc5;
    for (let i = 0; i < frames * 2; i++) {
        hash = Math.imul(hash ^ data.readUInt16LE(i * 2), 16777619);
    }
    return hash >>> 0;
}

function firstDifference(a, b) {
    const length = Math.min(a.length, b.length);
    for (let i = 0; i < length; i++) {
        if (a[i] !== b[i]) {
            return i;
        }
    }
    return a.length === b.length ? -1 : length;
}

async function openReady(browser, url) {
    const page = await browser.newPage();
    await page.open(url);
    await page.waitFor('window.zantoTest && window.zantoTest.readyMs !== null', 60);
    return page;
}

module.exports = { playedHash, firstDifference, openReady };
