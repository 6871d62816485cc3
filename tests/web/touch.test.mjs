// The page on a touch screen: it fits the screen whichever way it is held, a tap is a
// key where the game waits for one and the mouse in the menu, and the worms are steered
// with the on-screen controls, which stand outside the picture where there is room.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import * as h from './harness.mjs';

let server;
before(async () => {
  server = await h.startServer();
});
after(() => server?.stop());

async function withTouch(viewport, body) {
  const browser = await h.launch();
  try {
    const page = await browser.newPage();
    page.errors = [];
    page.on('pageerror', (e) => page.errors.push(e.message));
    await page.setViewport({ ...viewport, hasTouch: true, isMobile: true, deviceScaleFactor: 1 });
    await page.goto(server.url);
    const cdp = await page.createCDPSession();
    // A finger down at (x, y) for holdMs, then lifted.
    const tap = async (x, y, holdMs = 60) => {
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x, y }] });
      await h.sleep(holdMs);
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
      await h.sleep(60);
    };
    await body(page, tap);
    assert.deepEqual(page.errors, [], 'errors in the page');
  } finally {
    await browser.close();
  }
}

const boxOf = (page, selector) => page.$eval(selector, (el) => {
  const r = el.getBoundingClientRect();
  return { x: r.left, y: r.top, w: r.width, h: r.height };
});

// The middle of a text cell (1-based column and row of the 80 x 25 screen) in the page.
async function cellAt(page, col, row) {
  const c = await boxOf(page, '#screen');
  return [c.x + (((col - 1) * 8 + 4) * c.w) / 640, c.y + (((row - 1) * 16 + 8) * c.h) / 400];
}

// The middle of the canvas, where a tap lands on nothing in particular.
async function middle(page) {
  const c = await boxOf(page, '#screen');
  return [c.x + c.w / 2, c.y + c.h / 2];
}

function overlaps(a, b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

function inside(a, v) {
  return a.x >= 0 && a.y >= 0 && a.x + a.w <= v.width + 0.5 && a.y + a.h <= v.height + 0.5;
}

test('a one-player round against the computer, played by taps alone, to its end', async () => {
  const viewport = { width: 390, height: 844 };
  await withTouch(viewport, async (page, tap) => {
    await h.until(page, (s) => s.frames > 0, 'the first screen');
    // The story and the title picture wait for a key: a tap is one.
    await h.toMenuBlind(page, async () => tap(...(await middle(page))));
    // In the menu a tap is the mouse: on the players' value it makes one player.
    assert.equal((await h.state(page)).players, 2);
    await tap(...(await cellAt(page, 50, 8)));
    await h.until(page, (s) => s.players === 1, 'one player');
    // And on the start entry it starts the game.
    await tap(...(await cellAt(page, 32, 15)));
    await h.until(page, (s) => s.size === '640x480', 'the play field', 5000);

    // The controls: Vilppu's alone, below the picture and its buttons, covering nothing.
    const pad = await boxOf(page, '.pad[data-set="0"]');
    const jump = await boxOf(page, '.jump[data-set="0"]');
    const canvas = await boxOf(page, '#screen');
    const tools = await boxOf(page, '#tools');
    assert.equal(await page.$eval('.pad[data-set="1"]', (e) => e.hidden), true);
    for (const [what, box] of [['pad', pad], ['jump', jump]]) {
      assert.ok(box.w >= 44 && box.h >= 44, `${what} too small for a thumb: ${JSON.stringify(box)}`);
      assert.ok(inside(box, viewport) && !overlaps(box, canvas) && !overlaps(box, tools),
                `${what}: ${JSON.stringify({ box, canvas, tools })}`);
    }
    assert.ok(inside(tools, viewport) && !overlaps(tools, canvas), JSON.stringify(tools));

    // Past the round's pause the worms move; a jump redraws the status line.
    const c0 = (await h.state(page)).delays.count;
    await h.until(page, (s) => s.delays.count > c0 + 20, 'the worms moving', 6000);
    const before = (await h.state(page)).statusRects;
    await tap(jump.x + jump.w / 2, jump.y + jump.h / 2);
    await h.until(page, (s) => s.statusRects > before, 'the jump drawn in the status line', 3000);

    // Steered left and up by turns, Vilppu runs into the top left of the field (unless
    // Sulo crashes first): the round ends and waits for a key.
    const dirs = [[pad.x + pad.w * 0.15, pad.y + pad.h / 2], [pad.x + pad.w / 2, pad.y + pad.h * 0.15]];
    let ended = false;
    for (let i = 0; i < 80 && !ended; ++i) {
      await tap(...dirs[i % 2], 80);
      await h.sleep(150);
      const a = (await h.state(page)).delays.count;
      await h.sleep(150);
      ended = (await h.state(page)).delays.count === a;
    }
    assert.ok(ended, 'the round did not end');
    // With one win to play, a tap leads to the winner's picture (or, after a double
    // crash, the next round), and tapping on, back to the menu.
    const screens = (await h.state(page)).sizes.length;
    for (let i = 0; i < 20; ++i) {
      const s = await h.state(page);
      if (s.sizes.length > screens && s.size === '640x400') break;
      if (s.size === '640x480' && s.sizes.length > screens) {
        // A double crash: another round, steered the same way to its end.
        await tap(...dirs[i % 2], 80);
      } else {
        await tap(...(await middle(page)));
      }
      await h.sleep(400);
    }
    const s = await h.state(page);
    assert.ok(s.sizes.slice(screens).includes('320x200') || s.sizes.slice(screens).includes('640x480'),
              JSON.stringify(s.sizes));
    assert.equal(s.error, null);
    // The controls go with the play field.
    if (s.size !== '640x480') {
      assert.equal(await page.$eval('#controls', (e) => getComputedStyle(e).display), 'none');
    }
  });
});

// Phones and tablets held either way: the picture within the screen, nothing to scroll,
// the controls thumb-sized and inside the screen, outside the picture where there is
// room (else over its bottom, see-through), and nothing over the status line.
const screens = [
  [{ width: 390, height: 844 }, 'below'],
  [{ width: 844, height: 390 }, 'sides'],
  [{ width: 768, height: 1024 }, 'below'],
  [{ width: 1024, height: 768 }, 'over'],
];
for (const [viewport, where] of screens) {
  test(`at ${viewport.width} x ${viewport.height} with touch the picture fits and the controls stand ${where}`, async () => {
    await withTouch(viewport, async (page, tap) => {
      await h.until(page, (s) => s.frames > 0, 'the first screen');
      await h.toMenuBlind(page, async () => tap(...(await middle(page))));
      const layout = await page.evaluate(() => ({ scroll: document.documentElement.scrollWidth,
                                                  inner: innerWidth }));
      assert.equal(layout.inner, viewport.width, 'laid out at the screen width');
      assert.ok(layout.scroll <= viewport.width, JSON.stringify(layout));
      const canvas = await boxOf(page, '#screen');
      assert.ok(inside(canvas, viewport), JSON.stringify(canvas));
      assert.ok(Math.abs(canvas.w * 3 - canvas.h * 4) <= 4, `4:3: ${JSON.stringify(canvas)}`);
      assert.ok(canvas.w === viewport.width || canvas.h === viewport.height, 'as large as it fits');
      // Two players (the default): both sets, in play.
      await tap(...(await cellAt(page, 32, 15)));
      await h.until(page, (s) => s.size === '640x480', 'the play field', 5000);
      const status = { x: canvas.x, y: canvas.y, w: canvas.w, h: (canvas.h * 10) / 480 };
      const boxes = [];
      for (const sel of ['.pad[data-set="0"]', '.jump[data-set="0"]', '.pad[data-set="1"]', '.jump[data-set="1"]']) {
        boxes.push([sel, await boxOf(page, sel)]);
      }
      for (const [sel, box] of boxes) {
        assert.ok(box.w >= 36 && box.h >= 36, `${sel}: ${JSON.stringify(box)}`);
        assert.ok(inside(box, viewport), `${sel}: ${JSON.stringify(box)}`);
        assert.ok(!overlaps(box, status), `${sel} over the status line`);
        assert.equal(overlaps(box, canvas), where === 'over', `${sel}: ${JSON.stringify({ box, canvas })}`);
      }
      for (let i = 0; i < boxes.length; ++i) {
        for (let j = i + 1; j < boxes.length; ++j) {
          assert.ok(!overlaps(boxes[i][1], boxes[j][1]), `${boxes[i][0]} and ${boxes[j][0]}`);
        }
      }
      // Sulo's set on the left, Vilppu's on the right.
      assert.ok(boxes[2][1].x < boxes[0][1].x);
      const opacity = await page.$eval('.pad[data-set="0"]', (e) => Number(getComputedStyle(e).opacity));
      assert.equal(opacity < 1, where === 'over');
      for (const sel of ['#tools', '#menu']) {
        const shown = await page.$eval(sel, (e) => !e.hidden && getComputedStyle(e).opacity !== '0');
        if (shown) assert.ok(!overlaps(await boxOf(page, sel), status), `${sel} over the status line`);
      }
    });
  });
}

// Without a touch screen the play field has no on-screen controls: none stands in the
// page's corner over the status line.
test('with a mouse and keys only, play shows no on-screen controls', async () => {
  const browser = await h.launch();
  try {
    const page = await h.openPage(browser, server.url, { width: 1280, height: 960 });
    await h.toMenu(page);
    for (let i = 0; i < 8; ++i) await h.press(page, 'ArrowDown');
    await h.press(page, 'Enter');
    await h.until(page, (s) => s.size === '640x480', 'the play field');
    await h.sleep(300);
    const shown = await page.$$eval('#controls > div', (els) => els.filter((el) => {
      const r = el.getBoundingClientRect();
      return r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== 'hidden';
    }).length);
    assert.equal(shown, 0);
    assert.deepEqual(page.errors, []);
  } finally {
    await browser.close();
  }
});
