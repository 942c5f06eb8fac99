// Pages exported with --export-page, in node against the native program:
// the exported page is the single-file page of the web build with only the
// folder's data image added, and its module plays that image as the native
// program plays the folder, byte for byte (report, every frame's hash, the
// whole audio stream).
//
//   node exported_page.test.js ZANTOFLUXER WEB_NATIVE_FRAME_HASHES \
//       WEB_DIR SHIPPED_DIR TEST_DIR WORK_DIR
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { pageParts } = require('./exported_page.js');
const { runWasm, runNative, assertSameRun } = require('./native_run.js');

const [program, hashTool, webDir, shippedDir, testDir, workDir] = process.argv.slice(2);

function exportPage(assets, dir) {
    fs.rmSync(dir, { recursive: true, force: true });
    fs.mkdirSync(dir, { recursive: true });
    const page = path.join(dir, 'exported.html');
    execFileSync(program, ['--assets', assets, '--export-page', page], { stdio: ['ignore', 'ignore', 'inherit'] });
    return page;
}

const FOLDERS = [
    // The shipped folder's page plays as make web's, which plays the
    // built-in image: the native run on the built-in image is the reference.
    { name: 'shipped', title: 'the page of the shipped folder plays as the built-in image', assets: shippedDir,
      native: null },
    { name: 'test-folder', title: 'the page of another folder plays as the native run of that folder',
      assets: testDir, native: testDir },
];

for (const folder of FOLDERS) {
    test(folder.title, async () => {
        const dir = path.join(workDir, folder.name);
        const page = exportPage(folder.assets, dir);
        const image = pageParts(page, path.join(dir, 'module.js'));
        assert.ok(image.length > 0, 'the page carries a data image');

        // Apart from the image and the maker's facts and preview in its head
        // and its fallback, the page is make web's single file: its style,
        // markup, script and module.
        const built = fs.readFileSync(path.join(webDir, 'zantofluxer.html'), 'latin1');
        const exported = fs.readFileSync(page, 'latin1');
        const MAKERS = /<title>[^<]*<\/title>|<meta (name="(description|author)"|property="og:(url|title|description|image|image:width|image:height)") content="[^"]*">\n?|<h1 id="title" class="for-readers">[^<]*<\/h1>|<img id="preview" src="[^"]*"/g;
        assert.equal(exported.replace(image.toString('base64'), '').replace(MAKERS, ''), built.replace(MAKERS, ''),
            'the page around the image and the maker\'s facts');

        const native = runNative(program, hashTool, path.join(dir, 'native'), null, folder.native);
        const web = await runWasm(path.join(dir, 'module.js'), null, image);
        assertSameRun(web, native);
    });
}

// CRC-32 as zip and PNG have it, as the packed image closes with one.
function crc32(bytes) {
    let crc = 0xFFFFFFFF;
    for (const byte of bytes) {
        crc ^= byte;
        for (let k = 0; k < 8; k++) {
            crc = crc & 1 ? 0xEDB88320 ^ (crc >>> 1) : crc >>> 1;
        }
    }
    return (crc ^ 0xFFFFFFFF) >>> 0;
}

test('the page refuses a damaged image in one line, as the native program refuses a folder', async () => {
    const dir = path.join(workDir, 'damaged');
    const image = pageParts(exportPage(testDir, dir), path.join(dir, 'module.js'));
    // The first background pixel, past the image's 8-byte mark, set to 255;
    // with the image's closing CRC-32 made to match, the checks of its
    // content find it, and without, the CRC does.
    const pixel = Buffer.concat([image.subarray(0, 8), Buffer.from([255]), image.subarray(9)]);
    const matched = Buffer.from(pixel);
    matched.writeUInt32LE(crc32(matched.subarray(0, matched.length - 4)), matched.length - 4);
    const CASES = [
        { what: 'cut short', bytes: image.subarray(0, image.length - 1), message: /damaged/ },
        { what: 'a background pixel of 255 under its old check', bytes: pixel, message: /damaged/ },
        { what: 'a background pixel of 255', bytes: matched, message: /^textures\/background\.png: pixel \(0, 0\) is FFh/ },
    ];
    for (const c of CASES) {
        await assert.rejects(runWasm(path.join(dir, 'module.js'), 1, c.bytes),
            (e) => { assert.match(e.message.replace(/^the data image is refused: /, ''), c.message); return true; },
            c.what);
    }
});
