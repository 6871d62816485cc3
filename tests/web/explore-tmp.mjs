import * as h from './harness.mjs';
const server = await h.startServer();
const browser = await h.launch();
try {
  const page = await h.openPage(browser, server.url);
  await h.toMenu(page);
  for (const [w, hh] of [[800, 600], [960, 720], [1100, 825], [1280, 960], [1500, 1125]]) {
    await page.setViewport({ width: w, height: hh });
    await h.sleep(500);
    const r = await page.evaluate((palette) => {
      const c = document.getElementById('screen');
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let mixed = 0;
      for (let i = 0; i < d.length; i += 4) {
        if (!palette.some((p) => Math.abs(d[i] - p[0]) <= 3 && Math.abs(d[i + 1] - p[1]) <= 3 && Math.abs(d[i + 2] - p[2]) <= 3)) ++mixed;
      }
      return mixed / (d.length / 4);
    }, h.colours);
    console.log(w, hh, r.toFixed(4));
  }
} finally { await browser.close(); server.stop(); }
