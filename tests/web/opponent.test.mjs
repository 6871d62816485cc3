// The page's choice of computer opponent: outside the canvas, kept in the browser's
// storage, taken by the program at its next start, and recorded in its replay.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import * as h from './harness.mjs';

let server;
before(async () => {
  server = await h.startServer();
});
after(() => server?.stop());

// The replay's machine byte follows the magic, the format version and the game's version.
function machineByte(replay) {
  return replay[4 + 1 + 1 + replay[5]];
}

test('the strong opponent is chosen on the page and plays from the next start', async () => {
  const browser = await h.launch();
  try {
    const page = await h.openPage(browser, server.url);
    await h.until(page, (s) => s.frames > 0, 'the first frame');
    assert.equal((await h.state(page)).opponent, 'faithful');
    assert.equal(await page.$eval('#opponent select', (e) => e.value), 'faithful');
    assert.equal(await page.$eval('#opponent', (e) => e.closest('canvas')), null);

    await page.select('#opponent select', 'strong');
    assert.equal(await page.evaluate(() => localStorage.getItem('vilppu.opponent')), 'strong');
    assert.match(await page.$eval('#message', (e) => e.textContent), /next start/);
    assert.equal((await h.state(page)).opponent, 'faithful', 'the running program keeps its own');

    await page.reload();
    await h.until(page, (s) => s.frames > 0, 'the first frame after the reload');
    assert.equal((await h.state(page)).opponent, 'strong');
    assert.equal(await page.$eval('#opponent select', (e) => e.value), 'strong');

    // Through the start-up screens to the menu, then out of the program: the run's replay
    // names the strong opponent and plays back as it was played.
    await h.toMenu(page);
    const s = await h.leaveByEsc(page);
    assert.equal(s.exitStatus, 0);
    await h.until(page, (st) => st.stored >= 2, 'the files in the browser storage', 3000);
    const replay = await h.storedFile(page, 'last.vlr');
    assert.ok(replay && replay.length > 8, 'no replay');
    assert.equal(machineByte(replay) & 2, 2, 'the replay names the strong opponent');
    const native = h.findNative();
    if (native) {
      const r = h.verifyReplay(native, replay);
      assert.equal(r.status, 0, r.output);
    }
    assert.deepEqual(page.errors, [], 'errors in the page');
  } finally {
    await browser.close();
  }
});
