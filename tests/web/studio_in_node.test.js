// The page's studio in node against the native program: each file it saves
// of a folder (the exported page and DOS program, the run's WAV, a
// screenshot, the timeline) is the native program's own output of the same
// folder, byte for byte; the folder's demo.txt is checked as the native
// check does.
//
//   node studio_in_node.test.js ZANTOFLUXER WEB_DIR DOS_PROGRAM SHIPPED_DIR TEST_DIR WORK_DIR
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');
const { loadStudio, handFolder, save } = require('../../web/node/studio.js');

const [program, webDir, dosProgram, shippedDir, testDir, workDir] = process.argv.slice(2);

function native(args) {
    execFileSync(program, args, { stdio: ['ignore', 'ignore', 'inherit'] });
}

function assertSameBytes(made, file, what) {
    const expected = fs.readFileSync(file);
    assert.ok(made.length > 0, `${what}: the studio made nothing`);
    const at = made.findIndex((b, i) => b !== expected[i]);
    assert.ok(made.equals(expected), `${what}: ${made.length} bytes against the native ${expected.length}, ` +
        `first difference at byte ${at}`);
}

const FACTS = 'title: Studio <test>\nauthor: A & B\ndescription: Saved in the page\npreview: 2.75\n';

// The built-in image (nothing handed over: the native program's shipped
// folder), and another folder with a facts file, handed over as the page
// hands a dropped one.
const FOLDERS = [
    { name: 'built-in', source: shippedDir, facts: null, hand: false, moments: [20, 0, 37.123] },
    { name: 'test-folder', source: testDir, facts: FACTS, hand: true, moments: [2.75, 0.5, 600] },
];

for (const folder of FOLDERS) {
    test(`every file the studio saves of the ${folder.name} folder is the native program's`, async (t) => {
        const dir = path.join(workDir, folder.name);
        fs.rmSync(dir, { recursive: true, force: true });
        fs.mkdirSync(dir, { recursive: true });
        const assets = path.join(dir, 'assets');
        fs.cpSync(folder.source, assets, { recursive: true });
        if (folder.facts !== null) {
            fs.writeFileSync(path.join(assets, 'demo.txt'), folder.facts);
        }
        const studio = await loadStudio(path.join(webDir, 'studio.js'));
        if (folder.hand) {
            assert.deepEqual(handFolder(studio, assets), { faults: [], warnings: [] });
        }
        const facts = folder.facts === null ? null : fs.readFileSync(path.join(assets, 'demo.txt'));
        assert.deepEqual(save.facts(studio, facts, assets).faults, []);

        await t.test('the page', () => {
            native(['--assets', assets, '--export-page', path.join(dir, 'native.html')]);
            const made = save.page(studio, fs.readFileSync(path.join(webDir, 'zantofluxer.html')));
            assertSameBytes(made, path.join(dir, 'native.html'), 'the page');
        });
        await t.test('the DOS program', () => {
            native(['--assets', assets, '--export-dos', path.join(dir, 'NATIVE.EXE')]);
            assertSameBytes(save.dos(studio), path.join(dir, 'NATIVE.EXE'), 'the DOS program the studio carries');
            assertSameBytes(save.dos(studio, fs.readFileSync(dosProgram)), path.join(dir, 'NATIVE.EXE'), 'the DOS program given');
        });
        await t.test('the sound', () => {
            native(['--assets', assets, '--headless', '--wav', path.join(dir, 'native.wav')]);
            assertSameBytes(save.wav(studio), path.join(dir, 'native.wav'), 'the WAV');
        });
        await t.test('the timeline', () => {
            native(['--assets', assets, '--headless', '--timeline', path.join(dir, 'native.csv')]);
            const made = save.timeline(studio);
            assert.ok(made.toString().split('\n').length > 10, 'some events');
            assertSameBytes(made, path.join(dir, 'native.csv'), 'the timeline');
        });
        await t.test('screenshots, and a moment past the end the last picture', () => {
            const report = path.join(dir, 'run.json');
            native(['--assets', assets, '--headless', '--report', report]);
            const end = JSON.parse(fs.readFileSync(report)).run_seconds;
            assert.ok(Number.isFinite(end) && end > 1, `the run's length: ${end}`);
            for (const moment of folder.moments) {
                const shot = path.join(dir, `native-${moment}.png`);
                // A moment past the end: the native run's last picture is its
                // screenshot at the very end.
                const at = Math.min(moment, Math.floor(end * 1000) / 1000);
                native(['--assets', assets, '--headless', '--screenshot', `${at}:${shot}`]);
                assertSameBytes(save.screenshot(studio, moment * 1000), shot, `the screenshot at ${moment} s`);
            }
        });
    });
}

test('a faulty demo.txt is told as the native check tells it, and no page is saved', async () => {
    const dir = path.join(workDir, 'faulty');
    fs.rmSync(dir, { recursive: true, force: true });
    const assets = path.join(dir, 'assets');
    fs.cpSync(testDir, assets, { recursive: true });
    const CASES = [
        'title: a\ntitle: b\nhue: 3\npreview: 1.5 s\n',
        'description: ' + 'x'.repeat(301) + '\n',
        'x'.repeat(4097),
    ];
    const studio = await loadStudio(path.join(webDir, 'studio.js'));
    handFolder(studio, assets);
    for (const text of CASES) {
        fs.writeFileSync(path.join(assets, 'demo.txt'), text);
        const check = spawnSync(program, ['--check-assets', assets], { encoding: 'utf8' });
        assert.equal(check.status, 2, check.stderr);
        const nativeFaults = check.stdout.trim().split('\n');
        assert.ok(nativeFaults.length >= 1);
        assert.deepEqual(save.facts(studio, Buffer.from(text), assets).faults, nativeFaults);
        assert.throws(() => save.page(studio, fs.readFileSync(path.join(webDir, 'zantofluxer.html'))),
            (e) => e.message === nativeFaults[0]);
    }
});

test('a page that is not the web build\'s, and a file that is not the DOS program, are refused', async () => {
    const studio = await loadStudio(path.join(webDir, 'studio.js'));
    save.facts(studio, null, 'assets');
    assert.throws(() => save.page(studio, Buffer.from('<html><head><title>x</title></head></html>')),
        /not the page of this program/);
    assert.throws(() => save.dos(studio, Buffer.from('MZ not a program')), /./);
});
