// The picture at window sizes between the whole multiples, and the page's buttons, which
// cover nothing of it, and never the status line.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import * as h from './harness.mjs';

let server;
before(async () => {
  server = await h.startServer();
});
after(() => server?.stop());

async function withPage(viewport, body) {
  const browser = await h.launch();
  try {
    const page = await h.openPage(browser, server.url, viewport);
    await body(page);
    assert.deepEqual(page.errors, [], 'errors in the page');
  } finally {
    await browser.close();
  }
}

// The share of the canvas's pixels that are none of the PC's 16 colours: the blend at
// the edges of cells and glyphs.
async function blended(page) {
  return page.evaluate((palette) => {
    const c = document.getElementById('screen');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let mixed = 0;
    for (let i = 0; i < d.length; i += 4) {
      if (!palette.some((p) => Math.abs(d[i] - p[0]) <= 3 && Math.abs(d[i + 1] - p[1]) <= 3 &&
                               Math.abs(d[i + 2] - p[2]) <= 3)) ++mixed;
    }
    return mixed / (d.length / 4);
  }, h.colours);
}

test('the menu is sharp between the whole multiples: blown up sharp, then smoothed down', async () => {
  await withPage({ width: 1280, height: 960 }, async (page) => {
    await h.toMenu(page);
    // Smoothing the 640 x 400 screen straight up to these sizes blends about half of
    // the pixels; blown up to the next whole multiple first, the blend is one seam at
    // most at each edge.
    for (const [width, height] of [[800, 600], [960, 720], [1100, 825], [1500, 1125]]) {
      await page.setViewport({ width, height });
      await h.sleep(400);
      const share = await blended(page);
      assert.ok(share < 0.35, `${width} x ${height}: ${(100 * share).toFixed(1)} % blended`);
    }
    // At 2 x 2.4 (1280 x 960) the columns are whole and the rows read back exactly.
    await page.setViewport({ width: 1280, height: 960 });
    await h.sleep(400);
    const screen = await h.readScreen(page, 640, 400);
    assert.match(h.textRow(screen, 1), /^ +Vilppu vs\. Sulo final release +$/);
    assert.match(h.textRow(screen, 18), /Goodbye/);
  });
});

function overlaps(a, b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Where the Full screen button is, and whether it can be seen and clicked (it and every
// box it is in).
async function boxes(page) {
  return page.evaluate(() => {
    const box = (el) => {
      const r = el.getBoundingClientRect();
      return { x: r.left, y: r.top, w: r.width, h: r.height };
    };
    const button = document.getElementById('fullscreen');
    let shown = true;
    for (let el = button; el; el = el.parentElement) {
      const s = getComputedStyle(el);
      if (s.opacity === '0' || s.pointerEvents === 'none' || s.display === 'none') shown = false;
    }
    return { canvas: box(document.getElementById('screen')), button: box(button), shown };
  });
}

test('with room beside the picture the buttons stand there, covering nothing', async () => {
  for (const viewport of [{ width: 1600, height: 900 }, { width: 1000, height: 1000 }]) {
    await withPage(viewport, async (page) => {
      await h.until(page, (s) => s.firstFrameMs !== null, 'the first screen');
      const b = await boxes(page);
      assert.ok(b.shown, JSON.stringify(b));
      assert.ok(!overlaps(b.button, b.canvas), JSON.stringify(b));
    });
  }
});

// Everything of the page that can be seen over or beside the picture: the buttons, the
// corner button that opens them, and the touch controls, each with whether it shows.
async function shown(page) {
  return page.evaluate(() => {
    const visible = (el) => {
      for (let e = el; e; e = e.parentElement) {
        const s = getComputedStyle(e);
        if (e.hidden || s.opacity === '0' || s.pointerEvents === 'none' || s.display === 'none' ||
            s.visibility === 'hidden') return false;
      }
      return true;
    };
    const box = (el) => {
      const r = el.getBoundingClientRect();
      return { x: r.left, y: r.top, w: r.width, h: r.height };
    };
    const els = [...document.querySelectorAll('#tools > *, #menu, #controls > div')];
    return { canvas: box(document.getElementById('screen')),
             items: els.filter(visible).map((el) => ({ id: el.id || el.className, ...box(el) })) };
  });
}

// The status line: the top 10 of the play field's 480 rows (the text screens' title bar
// is the top 16 of 400, which it lies in).
function statusLine(canvas) {
  return { x: canvas.x, y: canvas.y, w: canvas.w, h: Math.ceil((canvas.h * 16) / 400) };
}

for (const [width, height] of [[800, 600], [1000, 750], [1280, 960]]) {
  test(`at ${width} x ${height} (4:3) the buttons open from a corner and never cover the status line`, async () => {
    await withPage({ width, height }, async (page) => {
      await h.until(page, (s) => s.firstFrameMs !== null, 'the first screen');
      const idle = await shown(page);
      assert.deepEqual(idle.items, [], 'nothing shows before the pointer moves');
      await page.mouse.move(width / 2, height / 2);
      await page.mouse.move(width / 2 + 20, height / 2 + 10);
      await h.sleep(400);
      const moved = await shown(page);
      assert.deepEqual(moved.items.map((i) => i.id), ['menu'], JSON.stringify(moved));
      const corner = moved.items[0];
      // In the bottom right corner.
      assert.ok(corner.x + corner.w > width - 50 && corner.y + corner.h > height - 50,
                JSON.stringify(corner));
      await page.click('#menu');
      await h.sleep(400);
      const open = await shown(page);
      const ids = open.items.map((i) => i.id);
      for (const id of ['save', 'watch', 'fullscreen', 'opponent']) assert.ok(ids.includes(id), ids.join());
      for (const item of open.items) {
        assert.ok(!overlaps(item, statusLine(open.canvas)), `${item.id}: ${JSON.stringify(item)}`);
      }
      // A button of the panel works, and the panel closes.
      await page.click('#fullscreen');
      await h.sleep(400);
      assert.equal(await page.evaluate(() => document.fullscreenElement !== null), true);
      await page.evaluate(() => document.exitFullscreen());
      await h.sleep(400);
      assert.ok(!(await shown(page)).items.some((i) => i.id === 'save'));
      // Unused, the corner button goes again.
      await h.sleep(2600);
      assert.deepEqual((await shown(page)).items, []);
    });
  });
}

test('while the worms move each frame sends a few small rectangles, not rows', async () => {
  await withPage({ width: 1280, height: 960 }, async (page) => {
    await h.toMenu(page);
    for (let i = 0; i < 8; ++i) await h.press(page, 'ArrowDown');
    await h.press(page, 'Enter');
    await h.until(page, (s) => s.size === '640x480', 'the play field');
    const c0 = (await h.state(page)).delays.count;
    const a = await h.until(page, (s) => s.delays.count > c0 + 20, 'the worms moving', 10000);
    await h.sleep(500);
    const b = await h.state(page);
    const frames = b.frames - a.frames;
    assert.ok(frames > 5, `${frames} frames`);
    // Two heads a step, a few steps a frame, now and then the status line's numbers:
    // far less than one row of the field (640 pixels) a frame on average.
    const perFrame = (b.pixels - a.pixels) / frames;
    assert.ok(perFrame < 640, `${perFrame.toFixed(0)} pixels a frame`);
  });
});
