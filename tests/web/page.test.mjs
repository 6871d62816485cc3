// The web page in a real browser: Debian's chromium, headless, driven through
// puppeteer-core with the page's own events. Each test starts a browser with an empty
// profile, so that the browser's storage holds nothing from another test.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import * as h from './harness.mjs';

let server;
before(async () => {
  server = await h.startServer();
});
after(() => server?.stop());

async function withPage(body, viewport) {
  const browser = await h.launch();
  try {
    const page = await h.openPage(browser, server.url, viewport);
    await body(page, browser);
    assert.deepEqual(page.errors, [], 'errors in the page');
  } finally {
    await browser.close();
  }
}

// Colour numbers of the settings menu.
const bar = [0, 4], background = [9, 7], frame = [4, 1], inside = [1, 1], value = [15, 2];

test('the page loads, shows the first screen 4:3, keeps the game keys from the page and goes full screen', async () => {
  await withPage(async (page) => {
    const s = await h.until(page, (s) => s.firstFrameMs !== null, 'the first screen');
    assert.equal(s.error, null);
    assert.equal(await page.evaluate(() => self.crossOriginIsolated), true);

    // 1600 x 900 letterboxes the picture to 1200 x 900 in the middle.
    const canvas = await page.evaluate(() => {
      const b = document.getElementById('screen').getBoundingClientRect();
      return { x: b.left, y: b.top, w: b.width, h: b.height };
    });
    assert.deepEqual(canvas, { x: 200, y: 0, w: 1200, h: 900 });

    // The game's keys do nothing in the page; with Ctrl they stay the browser's.
    await page.evaluate(() => {
      window.seenKeys = [];
      document.addEventListener('keydown', (e) => window.seenKeys.push([e.code, e.defaultPrevented]));
    });
    for (const code of ['ArrowDown', 'Space', 'Tab', 'PageDown', 'End', 'Backspace']) {
      await h.press(page, code);
    }
    await page.keyboard.down('Control');
    await h.press(page, 'KeyL');
    await page.keyboard.up('Control');
    await h.press(page, 'F12');
    assert.deepEqual(await page.evaluate(() => window.seenKeys), [
      ['ArrowDown', true], ['Space', true], ['Tab', true], ['PageDown', true], ['End', true],
      ['Backspace', true], ['ControlLeft', false], ['KeyL', false], ['F12', false],
    ]);
    assert.equal(await page.evaluate(() => window.scrollY), 0);

    // Full screen by the button, and off and on again by Alt+Enter, as in the window.
    const fullscreen = () => page.evaluate(() => document.fullscreenElement !== null);
    await page.click('#fullscreen');
    await h.sleep(300);
    assert.equal(await fullscreen(), true);
    for (const want of [false, true]) {
      await page.keyboard.down('Alt');
      await h.press(page, 'Enter');
      await page.keyboard.up('Alt');
      await h.sleep(300);
      assert.equal(await fullscreen(), want);
    }
  }, { width: 1600, height: 900 });
});

test('the menu screen reads back through the canvas, cell by cell, in its colours', async () => {
  await withPage(async (page) => {
    await h.toMenu(page);
    const screen = await h.readScreen(page, 640, 400);
    assert.deepEqual(screen.canvas, { x: 0, y: 0, w: 1280, h: 960, pw: 1280, ph: 960 });
    const rows = {
      1: '                         Vilppu vs. Sulo final release                          ',
      7: '==>Game mode:         normal    ',
      8: '   Players:           2         ',
      10: '   Delay:             10        ',
      15: '   Start the game!              ',
      18: '   Goodbye                      ',
      25: '                        (c) The Vilppu vs. Sulo team 2026                       ',
    };
    for (const [row, text] of Object.entries(rows)) {
      const got = h.textRow(screen, Number(row));
      assert.equal(text.length === 80 ? got : got.slice(24, 56), text, `row ${row}`);
    }
    const cells = [
      [1, 1, 0x20, bar], [79, 25, 0x20, bar], [1, 2, 0xb2, background], [80, 24, 0xb2, background],
      [24, 6, 0xc9, frame], [57, 6, 0xbb, frame], [24, 19, 0xc8, frame], [57, 19, 0xbc, frame],
      [25, 6, 0xcd, frame], [24, 7, 0xba, frame], [56, 7, 0x20, inside], [58, 7, 0xdb, [0, 0]],
      [25, 7, 0x3d, [0, 2]], [47, 7, 0x6e, value], [47, 10, 0x31, value],
      [28, 15, 0x53, [15, 1]], [28, 16, 0x4c, [10, 1]],
    ];
    for (const [col, row, ch, [fg, bg]] of cells) {
      assert.ok(h.showsCell(screen, col, row, ch, fg, bg),
                `cell ${col},${row}: ${JSON.stringify(h.cell(screen, col, row))}`);
    }

    // The mouse: a left click on the delay's value raises it, a right click lowers it.
    // The cell's middle, from text cells (8 x 16 of 640 x 400) to the page's 1280 x 960.
    const x = ((47 - 1) * 8 + 4) * 2, y = ((10 - 1) * 16 + 8) * 2.4;
    const delayRow = async () => h.textRow(await h.readScreen(page, 640, 400), 10).slice(24, 56);
    await page.mouse.click(x, y, { delay: 40 });
    await h.sleep(300);
    assert.match(await delayRow(), /Delay: +11 /);
    await page.mouse.click(x, y, { button: 'right', delay: 40 });
    await h.sleep(300);
    assert.match(await delayRow(), /Delay: +10 /);
  });
});

test('a two-player round runs on real key events to a crash message', async () => {
  await withPage(async (page) => {
    await h.toMenu(page);
    // The start entry is the eighth below the first row; a blank row lies between.
    for (let i = 0; i < 8; ++i) await h.press(page, 'ArrowDown');
    await h.press(page, 'Enter');
    await h.until(page, (s) => s.size === '640x480', 'the play field');
    const startDelays = (await h.state(page)).delays.count;
    // Both worms turn: Vilppu with the arrows, Sulo with w a s d.
    const messages = ['Vilppu crashed', 'Sulo crashed', 'Double crash!'];
    let shown = null;
    const keys = [['ArrowUp', 'KeyW'], ['ArrowLeft', 'KeyD'], ['ArrowDown', 'KeyX']];
    for (let i = 0; i < 120 && !shown; ++i) {
      if (i % 10 === 0) {
        const [vilppu, sulo] = keys[(i / 10) % keys.length];
        await h.press(page, vilppu);
        await h.press(page, sulo);
      }
      await h.sleep(100);
      const screen = await h.readScreen(page, 640, 480);
      shown = messages.find((m) => h.showsText(screen, 300, 200, m, 15)) ?? null;
    }
    assert.ok(shown, 'no crash message');
    const s = await h.state(page);
    assert.ok(s.delays.count - startDelays > 10, `steps: ${s.delays.count - startDelays}`);
    assert.ok(s.tones > 0, 'no start tone');
    // A key ends the round; with one win to play, the winner's picture or, after a double
    // crash, the next round follows.
    await h.press(page, 'Space');
    await h.until(page, (s) => s.sizes.length > 3, 'the next screen after the round');
  });
});

test('a setting changed in the menu survives a reload of the page', async () => {
  await withPage(async (page) => {
    await h.toMenu(page);
    for (let i = 0; i < 3; ++i) await h.press(page, 'ArrowDown');
    await h.press(page, 'ArrowRight');
    await h.sleep(200);
    assert.equal(h.textRow(await h.readScreen(page, 640, 400), 10).slice(24, 56),
                 '==>Delay:             11        ');
    await page.reload();
    await h.toMenu(page);
    assert.equal(h.textRow(await h.readScreen(page, 640, 400), 10).slice(24, 56),
                 '   Delay:             11        ');
    // Kept whole in the browser's storage: the one-byte settings, a line end, ten key codes.
    const saved = await h.storedFile(page, 'vilppu.cfg');
    const text = String.fromCharCode(...saved);
    const m = /^([^]*)\r\n([0-9]+(?: [0-9]+){9})\s*$/.exec(text);
    assert.ok(m, saved.join());
    assert.ok(m[1].includes('\x0b'), saved.join());
  });
});

test('Esc leads through the exit screens to the end, and the settings are kept', async () => {
  await withPage(async (page) => {
    await h.toMenu(page);
    const before = (await h.state(page)).sizes.length;
    const s = await h.leaveByEsc(page);
    assert.equal(s.exitStatus, 0);
    assert.deepEqual(s.sizes.slice(before), ['320x200', '640x400']);
    const credits = await h.readScreen(page, 640, 400);
    assert.match(h.textRow(credits, 1), /Who have made this wormy game\?/);
    // The settings and the run's replay, both in the browser's storage.
    await h.until(page, (s) => s.stored >= 2, 'the files in the browser storage', 3000);
    assert.match(await page.evaluate(() => document.getElementById('message').textContent),
                 /ended/);
    const replay = await h.storedFile(page, 'last.vlr');
    assert.ok(replay && replay.length > 0, 'no replay');
    // The window's program plays the page's run back headless and finds it the same.
    const native = h.findNative();
    if (native) {
      const r = h.verifyReplay(native, replay);
      assert.equal(r.status, 0, r.output);
    }
  });
});
