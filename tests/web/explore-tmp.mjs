import * as h from './harness.mjs';
const server = await h.startServer();
const browser = await h.launch();
async function toMenu(page) {
  for (let i = 0; i < 20; ++i) {
    const s = await h.state(page);
    if (s.size === '640x400' && /Goodbye/.test(h.textRow(await h.readScreen(page, 640, 400), 18))) return;
    await h.press(page, 'Space'); await h.sleep(200);
  }
  throw new Error('no menu');
}
const delay = async (p) => h.textRow(await h.readScreen(p, 640, 400), 10).slice(24, 56);
try {
  const a = await h.openPage(browser, server.url);
  await toMenu(a);
  for (let i = 0; i < 3; ++i) await h.press(a, 'ArrowDown');
  await h.press(a, 'ArrowRight');
  const b = await h.openPage(browser, server.url);
  await toMenu(b);
  for (let i = 0; i < 3; ++i) await h.press(b, 'ArrowDown');
  await h.press(b, 'ArrowRight'); await h.press(b, 'ArrowRight');
  console.log(await delay(a), await delay(b));
  await a.close();
  await h.sleep(300);
  await b.goto(server.url + 'sw.js');
  await h.sleep(500);
  const c = await h.openPage(browser, server.url);
  await toMenu(c);
  console.log('next tab', await delay(c), await h.storedFile(c, 'vilppu.cfg'));
} finally { await browser.close(); server.stop(); }
