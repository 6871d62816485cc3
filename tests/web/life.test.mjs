// The page's life in the browser: left and come back to with Back, open in two tabs,
// hidden behind another tab.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import * as h from './harness.mjs';

let server;
before(async () => {
  server = await h.startServer();
});
after(() => server?.stop());

async function setDelay(page, presses) {
  for (let i = 0; i < 3; ++i) await h.press(page, 'ArrowDown');
  for (let i = 0; i < presses; ++i) await h.press(page, 'ArrowRight');
  await h.sleep(200);
}

test('Back to a page that was left gives a game that takes keys', async () => {
  await h.withBrowser(async (browser) => {
    const page = await h.openPage(browser, server.url);
    await h.toMenu(page);
    await setDelay(page, 1);
    await page.goto(server.url + 'sw.js');
    await h.sleep(300);
    await page.goBack();
    // A live game again: through the start-up screens to the menu, which takes keys; the
    // setting made before leaving is kept.
    await h.toMenu(page);
    assert.equal(await h.delayRow(page), '   Delay:             11        ');
    await setDelay(page, 1);
    assert.equal(await h.delayRow(page), '==>Delay:             12        ');
    assert.deepEqual(page.errors, []);
  });
});

test('the notice at the end of the game is readable, on a box of its own', async () => {
  await h.withBrowser(async (browser) => {
    const page = await h.openPage(browser, server.url);
    await h.toMenu(page);
    await h.leaveByEsc(page);
    const box = await page.evaluate(() => {
      const m = document.getElementById('message');
      const s = getComputedStyle(m);
      const r = m.getBoundingClientRect();
      return { text: m.textContent, color: s.color, background: s.backgroundColor,
               top: r.top, bottom: r.bottom, height: innerHeight };
    });
    assert.match(box.text, /The game has ended/);
    assert.equal(box.color, 'rgb(255, 255, 255)');
    assert.equal(box.background, 'rgb(0, 0, 0)');
    // Clear of the screen's bottom bar (row 25, the last 1/25 of the picture).
    assert.ok(box.bottom < box.height * (24 / 25), JSON.stringify(box));
  });
});

test("two tabs: a closed tab's journal does not win over what a newer tab stored", async () => {
  await h.withBrowser(async (browser) => {
    const a = await h.openPage(browser, server.url);
    await h.toMenu(a);
    await setDelay(a, 1);
    const b = await h.openPage(browser, server.url);
    await h.toMenu(b);
    await setDelay(b, 2);
    assert.equal(await h.delayRow(b), '==>Delay:             12        ');
    // A is closed (its settings and its run go into the journal), then B is left through
    // the exit screens: its settings and its run are the newer ones.
    await a.close();
    await h.sleep(300);
    await h.leaveByEsc(b);
    await h.until(b, (s) => s.stored >= 2, 'B storing its files', 3000);
    const bRun = await h.storedFile(b, 'last.vlr');
    await b.close();

    const c = await h.openPage(browser, server.url);
    await h.toMenu(c);
    assert.equal(await h.delayRow(c), '   Delay:             12        ');
    assert.deepEqual(await h.storedFile(c, 'last.vlr'), bRun);
    // Nor does the journal come back in a later visit.
    await c.reload();
    await h.toMenu(c);
    assert.equal(await h.delayRow(c), '   Delay:             12        ');
  });
});

test('a hidden page holds the game and goes on where it was when shown again', async () => {
  await h.withBrowser(async (browser) => {
    const page = await h.openPage(browser, server.url);
    await h.toMenu(page);
    for (let i = 0; i < 8; ++i) await h.press(page, 'ArrowDown');
    await h.press(page, 'Enter');
    await h.until(page, (s) => s.size === '640x480', 'the play field');
    // Past the round's 2 s pause: the worms move.
    await h.until(page, (s) => s.delays.count > 20, 'the first steps', 5000);
    const other = await browser.newPage();
    await other.bringToFront();
    await h.sleep(200);
    assert.equal(await page.evaluate(() => document.visibilityState), 'hidden');
    const hidden = (await h.state(page)).delays.count;
    await h.sleep(2000);
    const after = (await h.state(page)).delays.count;
    assert.ok(after - hidden <= 1, `${after - hidden} steps while hidden`);
    await page.bringToFront();
    await h.sleep(500);
    const shown = (await h.state(page)).delays.count;
    // Going on at its pace (delay 10: about 50 steps in half a second), without making
    // up the time it was hidden (200 more).
    assert.ok(shown - after >= 10 && shown - after < 120, `${shown - after} steps after showing`);
  });
});

test('the sound rests in silence and wakes for the start tone', async () => {
  await h.withBrowser(async (browser) => {
    const page = await h.openPage(browser, server.url);
    await h.toMenu(page);
    // Keys made the audio context; a second after the last one it rests.
    await h.until(page, (s) => s.audio === 'suspended', 'the sound resting', 3000);
    for (let i = 0; i < 8; ++i) await h.press(page, 'ArrowDown');
    const before = (await h.state(page)).tones;
    await h.press(page, 'Enter');
    // The round's start tone wakes it, and after the tone it rests again.
    await h.until(page, (s) => s.tones > before && s.audio === 'running', 'the start tone', 8000);
    await h.until(page, (s) => s.audio === 'suspended', 'the sound resting again', 5000);
  });
});
