// The page's life in the browser: every way into it (a first visit, a reload, a hard
// reload, Back, Forward, a second tab, a tab opened again), left and come back to with
// Back, open in two tabs, hidden behind another tab.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import * as h from './harness.mjs';

let server;
before(async () => {
  server = await h.startServer();
});
after(() => server?.stop());

// A tab driven through the browser's own protocol, which stays with the tab when a page
// that changes its isolation moves it into another process (where puppeteer's frames
// come loose).
async function tab(page) {
  const cdp = await page.createCDPSession();
  const evaluate = async (expression) => {
    const r = await cdp.send('Runtime.evaluate', { expression, returnByValue: true });
    if (r.exceptionDetails) throw new Error(r.exceptionDetails.text);
    return r.result.value;
  };
  const history = async (step) => {
    const { currentIndex, entries } = await cdp.send('Page.getNavigationHistory');
    await cdp.send('Page.navigateToHistoryEntry', { entryId: entries[currentIndex + step].id });
  };
  return {
    reload: (ignoreCache = false) => cdp.send('Page.reload', { ignoreCache }),
    goto: (url) => cdp.send('Page.navigate', { url }),
    back: () => history(-1),
    forward: () => history(1),
    // A live game in a page that was not looked at before: isolated, and the program's
    // screens arriving.
    async live(what) {
      const end = Date.now() + 15000;
      let last = null;
      while (Date.now() < end) {
        try {
          last = await evaluate(`(() => {
            const s = window.vilppu;
            const seen = { fresh: !window.seenByTest, frames: s && s.frames,
                           sentence: s && s.sentence, isolated: self.crossOriginIsolated };
            if (!seen.fresh || !s || !s.frames || s.sentence !== null || !seen.isolated) return seen;
            window.seenByTest = true;
            return 'live';
          })()`);
          if (last === 'live') return;
        } catch (e) {
          last = e.message;  // between two documents
        }
        await h.sleep(50);
      }
      assert.fail(`no game after ${what}: ${JSON.stringify(last)}`);
    },
    // Waits until the tab shows `url` (a page other than the game's).
    async at(url) {
      const end = Date.now() + 10000;
      while (Date.now() < end) {
        try {
          if ((await evaluate('location.href')) === url) return;
        } catch {
          // between two documents
        }
        await h.sleep(50);
      }
      assert.fail(`the tab did not reach ${url}`);
    },
  };
}

for (const [host, start] of [['a plain static server', () => h.startPlainServer()],
                             ['the built-in server', () => h.startServer()]]) {
  test(`every way into the page reaches the game, on ${host}`, async () => {
    const server = await start();
    try {
      await h.withBrowser(async (browser) => {
        const page = await h.openPage(browser, server.url);
        const t = await tab(page);
        await t.live('the first visit');
        await t.reload();
        await t.live('a reload');
        await t.reload();
        await t.live('a second reload');
        await t.reload(true);
        await t.live('a hard reload');
        await t.goto(server.url + 'sw.js');
        await t.at(server.url + 'sw.js');
        await t.back();
        await t.live('Back');
        await t.forward();
        await t.at(server.url + 'sw.js');
        await t.back();
        await t.live('Back after Forward');
        await t.goto('about:blank');
        await t.at('about:blank');
        await t.back();
        await t.live('Back from another site');
        await t.back();
        await t.at('about:blank');
        await t.forward();
        await t.live('Forward');
        const second = await h.openPage(browser, server.url);
        await (await tab(second)).live('a second tab');
        await second.close();
        await page.close();
        const again = await h.openPage(browser, server.url);
        const t2 = await tab(again);
        await t2.live('a tab opened again');
        await t2.reload();
        await t2.live('its reload');
      });
    } finally {
      server.stop();
    }
  });
}

async function setDelay(page, presses) {
  for (let i = 0; i < 3; ++i) await h.press(page, 'ArrowDown');
  for (let i = 0; i < presses; ++i) await h.press(page, 'ArrowRight');
  await h.sleep(200);
}

// The ways a browser ends without closing its pages first: the desktop's logout (SIGTERM)
// and a program that drives it (the protocol's Browser.close).
const endings = [
  ['SIGTERM', async (browser) => {
    const child = browser.process();
    const gone = new Promise((resolve) => child.once('exit', resolve));
    child.kill('SIGTERM');
    await gone;
  }],
  ['Browser.close', async (browser) => {
    const child = browser.process();
    const gone = new Promise((resolve) => child.once('exit', resolve));
    const cdp = await browser.target().createCDPSession();
    await cdp.send('Browser.close').catch(() => {});
    await gone;
  }],
];
for (const [how, end] of endings) {
  test(`a setting made in the menu survives the browser ended by ${how}`, async () => {
    const profile = mkdtempSync(join(tmpdir(), 'vilppu-profile-'));
    try {
      const first = await h.launch({ profile });
      try {
        const page = await h.openPage(first, server.url);
        await h.toMenu(page);
        await setDelay(page, 1);
        assert.equal(await h.delayRow(page), '==>Delay:             11        ');
        await h.sleep(1000);
      } finally {
        await end(first);
      }
      const again = await h.launch({ profile });
      try {
        const page = await h.openPage(again, server.url);
        await h.toMenu(page);
        assert.equal(await h.delayRow(page), '   Delay:             11        ');
      } finally {
        await again.close();
      }
    } finally {
      rmSync(profile, { recursive: true, force: true });
    }
  });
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
    // The setting is kept as soon as it is made: a tab opened after it starts with it.
    const b = await h.openPage(browser, server.url);
    await h.toMenu(b);
    assert.equal(await h.delayRow(b), '   Delay:             11        ');
    await setDelay(b, 2);
    assert.equal(await h.delayRow(b), '==>Delay:             13        ');
    // A is closed (its settings, as it kept them, and its run go into the journal), then
    // B is left through the exit screens: its settings and its run are the newer ones.
    await a.close();
    await h.sleep(300);
    await h.leaveByEsc(b);
    await h.until(b, (s) => s.stored >= 2, 'B storing its files', 3000);
    const bRun = await h.storedFile(b, 'last.vlr');
    await b.close();

    const c = await h.openPage(browser, server.url);
    await h.toMenu(c);
    assert.equal(await h.delayRow(c), '   Delay:             13        ');
    assert.deepEqual(await h.storedFile(c, 'last.vlr'), bRun);
    // Nor does the journal come back in a later visit.
    await c.reload();
    await h.toMenu(c);
    assert.equal(await h.delayRow(c), '   Delay:             13        ');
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
    // Keys made the audio context; soon after the last one it rests.
    await h.until(page, (s) => s.audio === 'suspended', 'the sound resting', 3000);
    for (let i = 0; i < 8; ++i) await h.press(page, 'ArrowDown');
    const before = (await h.state(page)).tones;
    await h.press(page, 'Enter');
    // The round's start tone wakes it, and after the tone it rests again.
    await h.until(page, (s) => s.tones > before && s.audio === 'running', 'the start tone', 8000);
    await h.until(page, (s) => s.audio === 'suspended', 'the sound resting again', 5000);
  });
});
