// Replays in the page: the last match saved as a file, a chosen or dropped recording
// watched at its pace with the window's keys, and a bad file's reason on the page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import * as h from './harness.mjs';

let server;
before(async () => {
  server = await h.startServer();
});
after(() => server?.stop());

// 1600 x 900 leaves room beside the picture for the page's buttons.
async function withPage(body) {
  const browser = await h.launch();
  try {
    const page = await h.openPage(browser, server.url, { width: 1600, height: 900 });
    await body(page);
    assert.deepEqual(page.errors, [], 'errors in the page');
  } finally {
    await browser.close();
  }
}

// A replay the project's native program recorded (its scripted runs, without data files).
const nativeReplay = join(h.root, 'tests/replay/data/two_players_obstacles.vlr');

async function choose(page, file) {
  const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#watch')]);
  await chooser.accept([file]);
}

// Drops a file with these bytes on the page, as from a file manager.
async function drop(page, name, bytes) {
  await page.evaluate((n, b) => {
    const data = new DataTransfer();
    data.items.add(new File([new Uint8Array(b)], n));
    document.getElementById('screen').dispatchEvent(
      new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
  }, name, [...bytes]);
}

test('the last match is saved as last.vlr, which the native program verifies', async () => {
  await withPage(async (page) => {
    await h.toMenu(page);
    await h.press(page, 'Escape');
    for (let i = 0; i < 20 && (await h.state(page)).exitStatus === null; ++i) {
      await h.sleep(300);
      await h.press(page, 'Space');
    }
    await h.until(page, (s) => s.exitStatus === 0, 'the end of the program');
    const folder = mkdtempSync(join(tmpdir(), 'vilppu-download-'));
    try {
      const cdp = await page.createCDPSession();
      await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder });
      await page.click('#save');
      let names = [];
      for (let i = 0; i < 50 && !names.includes('last.vlr'); ++i) {
        await h.sleep(100);
        names = readdirSync(folder);
      }
      assert.deepEqual(names, ['last.vlr']);
      const saved = readFileSync(join(folder, 'last.vlr'));
      assert.deepEqual([...saved], await h.storedFile(page, 'last.vlr'));
      const native = h.findNative();
      if (native) {
        const r = h.verifyReplay(native, saved);
        assert.equal(r.status, 0, r.output);
        assert.match(r.output, /^replay ok: 0 rounds/);
      }
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
});

test('a natively recorded replay plays in the page with the window keys, to its result', async () => {
  await withPage(async (page) => {
    await h.until(page, (s) => s.firstFrameMs !== null, 'the first screen');
    await choose(page, nativeReplay);
    await h.until(page, (s) => s.watching && s.size === '640x480', 'the replayed play field', 20000);
    // Space pauses: the picture stands still; Space again goes on.
    // The round's pause over, the worms move: a few rectangles every step.
    const start = (await h.state(page)).rects;
    await h.until(page, (s) => s.rects > start + 40, 'the worms moving', 15000);
    await h.press(page, 'Space');
    await h.sleep(200);
    const paused = await h.state(page);
    await h.sleep(1000);
    assert.equal((await h.state(page)).rects, paused.rects, 'the picture moved while paused');
    await h.press(page, 'Space');
    await h.until(page, (s) => s.rects > paused.rects + 20, 'the replay going on', 3000);
    // Right: 8 times as fast, to the end and the recorded result.
    await h.press(page, 'ArrowRight');
    const s = await h.until(page, (s) => s.told !== null, 'the end of the replay', 90000);
    const native = h.findNative();
    const expected = native
      ? /^replay ok: (.*)$/m.exec(spawnSync(native, ['--dir', tmpdir(), '--verify', nativeReplay],
                                            { encoding: 'utf8' }).stdout)[1]
      : '3 rounds, Vilppu 2, Sulo 1';
    assert.equal(s.told, `The replay has ended: ${expected}.`);
    assert.equal(await page.evaluate(() => document.getElementById('message').textContent),
                 s.told);
    // Then the game starts again.
    await h.until(page, (s) => !s.watching, 'the game again');
    await h.toMenu(page);
  });
});

test('Esc ends a replay; a bad file gives its one-line reason on the page', async () => {
  await withPage(async (page) => {
    await h.until(page, (s) => s.firstFrameMs !== null, 'the first screen');
    await drop(page, 'two.vlr', readFileSync(nativeReplay));
    await h.until(page, (s) => s.watching && s.size === '640x480', 'the replayed play field', 20000);
    await h.press(page, 'Escape');
    const stopped = await h.until(page, (s) => s.told !== null, 'the replay ending');
    assert.equal(stopped.told, 'The replay was stopped.');
    await h.until(page, (s) => !s.watching, 'the game again');

    const cases = [
      ['truncated', readFileSync(nativeReplay).subarray(0, 100), 'the file is truncated'],
      ['not a replay', Buffer.from('hello'), 'not a replay of this game'],
    ];
    for (const [what, bytes, reason] of cases) {
      await page.evaluate(() => {
        window.vilppu.told = null;
      });
      await drop(page, 'bad.vlr', bytes);
      const s = await h.until(page, (s) => s.told !== null, `the reason (${what})`);
      assert.equal(s.told, reason, what);
      assert.equal(await page.evaluate(() => document.getElementById('message').textContent),
                   reason, what);
      await h.until(page, (s) => !s.watching, 'the game again');
    }
    await h.toMenu(page);
  });
});
