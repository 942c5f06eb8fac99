// The page's icon, cut from a screenshot of the run: the middle square of
// the 320 x 200 picture taken by nearest pixel down to SIZE x SIZE, so that
// it holds the demo's own colours and no others. Writes the icon and, for
// the single-file page, the same as a data: URL.
//
//   node icon.js SCREENSHOT.png SIZE ICON.png ICON.url
'use strict';

const fs = require('node:fs');
const png = require('./png.js');

function main([screenshot, sizeText, iconPath, urlPath]) {
    const size = Number(sizeText);
    if (!screenshot || !urlPath || !Number.isInteger(size) || size < 1) {
        throw new Error('usage: icon.js SCREENSHOT.png SIZE ICON.png ICON.url');
    }
    const shot = png.readIndexedAsRgba(fs.readFileSync(screenshot));
    const side = Math.min(shot.width, shot.height);
    const left = (shot.width - side) >> 1;
    const top = (shot.height - side) >> 1;
    const indices = Buffer.alloc(size * size);
    for (let y = 0; y < size; y++) {
        for (let x = 0; x < size; x++) {
            const sx = left + Math.floor(((2 * x + 1) * side) / (2 * size));
            const sy = top + Math.floor(((2 * y + 1) * side) / (2 * size));
            indices[y * size + x] = shot.indices[sy * shot.width + sx];
        }
    }
    const icon = png.writeIndexed(size, size, shot.palette, indices);
    fs.writeFileSync(iconPath, icon);
    fs.writeFileSync(urlPath, 'data:image/png;base64,' + icon.toString('base64'));
}

try {
    main(process.argv.slice(2));
} catch (failure) {
    process.stderr.write(`icon.js: ${failure.message}\n`);
    process.exit(1);
}
