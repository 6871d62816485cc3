// Clicks in the page's menu as a person makes them: keys between the clicks, and clicks in
// place with the pointer never moving. Every click acts once.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import * as h from './harness.mjs';

let server;
before(async () => {
  server = await h.startServer();
});
after(() => server?.stop());

async function withMenu(body) {
  const browser = await h.launch();
  try {
    const page = await h.openPage(browser, server.url);
    await h.toMenu(page);
    await body(page);
    assert.deepEqual(page.errors, [], 'errors in the page');
  } finally {
    await browser.close();
  }
}

// The middle of a text cell (8 x 16 of 640 x 400) in the page's 1280 x 960.
const at = (col, row) => [((col - 1) * 8 + 4) * 2, ((row - 1) * 16 + 8) * 2.4];

async function click(page, col, row, holdMs = 30) {
  const [x, y] = at(col, row);
  await page.mouse.move(x, y);
  await page.mouse.down();
  await h.sleep(holdMs);
  await page.mouse.up();
}

const row = async (page, n) => h.textRow(await h.readScreen(page, 640, 400), n).slice(24, 56);

test('every click on a value steps it once, with a key between the clicks', async () => {
  await withMenu(async (page) => {
    // The pointer stays on the wins value: click, Down, click, Down, click, Down, click.
    assert.match(await row(page, 11), /Number of wins : +1 /);
    for (let i = 0; i < 4; ++i) {
      await click(page, 50, 11);
      await h.sleep(250);
      if (i < 3) {
        await h.press(page, 'ArrowDown');
        await h.sleep(250);
      }
    }
    assert.match(await row(page, 11), /Number of wins : +5 /);
  });
});

test('every click on the language in place switches it once', async () => {
  await withMenu(async (page) => {
    for (let i = 1; i <= 4; ++i) {
      await click(page, 33, 16);
      await h.sleep(300);
      const english = i % 2 === 0;
      assert.match(await row(page, 16), english ? /Language to finnish/ : /Language to english/,
                   `after click ${i}`);
    }
  });
});
