// Helpers of the page's tests and measurements: the page's server, Debian's chromium
// through puppeteer-core, and the screen read back through the canvas as the PC's colours,
// text cells and graphics-mode text.
import { spawn, execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, existsSync, writeFileSync, copyFileSync, readdirSync,
  statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join, dirname, extname } from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

export const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const pageDir = process.env.VILPPU_WEB_DIR || join(root, 'build-web', 'page');
// The native build of the data files that the page's module holds.
export const dataDir = process.env.VILPPU_WEB_DATA || join(root, 'build-web', 'native', 'data');

// The browser: VILPPU_CHROMIUM, else chromium (or a Chrome) on PATH.
export function findBrowser() {
  if (process.env.VILPPU_CHROMIUM) return process.env.VILPPU_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {
      // not this one
    }
  }
  return null;
}

export function startServer(folder = pageDir) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [join(root, 'platform/web/serve.mjs'), folder, '0'], {
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    child.stdout.setEncoding('utf8');
    child.stdout.once('data', (line) => resolve({ url: line.trim(), stop: () => child.kill() }));
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`server ended with ${code}`)));
  });
}

// A plain static server, as many hosts are: Python's, which sends no headers of its own.
export function startPlainServer(folder = pageDir) {
  return new Promise((resolve, reject) => {
    const child = spawn('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1',
      '--directory', folder, '0'], { stdio: ['ignore', 'pipe', 'pipe'] });
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (text) => {
      const m = /port (\d+)/.exec(text);
      if (m) resolve({ url: `http://127.0.0.1:${m[1]}/`, stop: () => child.kill() });
    });
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`python3 -m http.server ended with ${code}`)));
  });
}

// A static server that sends headers(name) with each file of the folder: the ways a host
// may be set up.
export function startHeaderServer(headers, folder = pageDir) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
  const server = createServer((req, res) => {
    const path = new URL(req.url, 'http://localhost').pathname;
    const name = path === '/' ? 'index.html' : path.slice(1);
    const file = join(folder, name);
    if (name.includes('/') || !existsSync(file)) {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('not found\n');
      return;
    }
    res.writeHead(200, { ...headers(name), 'Content-Type': types[extname(name)] ?? 'text/plain' });
    res.end(readFileSync(file));
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({
      url: `http://127.0.0.1:${server.address().port}/`,
      stop: () => server.close(),
    }));
  });
}

// A copy of the page's folder without some of its files, removed by remove().
export function pageCopy(without) {
  const folder = mkdtempSync(join(tmpdir(), 'vilppu-page-'));
  for (const f of readdirSync(pageDir)) {
    if (!without.includes(f) && statSync(join(pageDir, f)).isFile()) {
      copyFileSync(join(pageDir, f), join(folder, f));
    }
  }
  return { folder, remove: () => rmSync(folder, { recursive: true, force: true }) };
}

// A browser with a profile of its own, removed when it closes; or with `profile`, a
// folder that outlives it (a browser started again on it finds what the first one kept).
// `args` are further switches; `gpu` leaves the GPU process as Debian's chromium has it
// (the tests switch it off: headless, it only draws in software anyway).
export async function launch({ profile: kept = null, args: extra = [], gpu = false } = {}) {
  const profile = kept ?? mkdtempSync(join(tmpdir(), 'vilppu-chromium-'));
  const args = [...(gpu ? [] : ['--disable-gpu']), '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--autoplay-policy=no-user-gesture-required'];
  // Chromium refuses to start as root with its sandbox on.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: findBrowser(), headless: true, userDataDir: profile, args: [...args, ...extra],
  });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    if (!kept) rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

export async function openPage(browser, url, { width = 1280, height = 960 } = {}) {
  const page = await browser.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.setViewport({ width, height });
  await page.goto(url);
  return page;
}

// A page as a phone or tablet shows it: a touch screen of the viewport's size.
export async function openTouchPage(browser, url, viewport) {
  const page = await browser.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.setViewport({ ...viewport, hasTouch: true, isMobile: true, deviceScaleFactor: 1 });
  await page.goto(url);
  return page;
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function state(page) {
  return page.evaluate(() => {
    const { delays, ...rest } = window.vilppu;
    return { ...rest, delays: delays ? delays() : null };
  });
}

// Waits until test(state) holds, checking every 50 ms.
export async function until(page, test, what, ms = 10000) {
  const end = Date.now() + ms;
  for (;;) {
    let s = null;
    try {
      s = await state(page);
    } catch (e) {
      // The page loading itself again (under its service worker) is no failure.
      if (!/context was destroyed|Cannot find context|vilppu/.test(e.message)) throw e;
    }
    if (s && test(s)) return s;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}: ${JSON.stringify(s)}`);
    await sleep(50);
  }
}

// Presses a key by its position, as a player does: down, a moment, up.
export async function press(page, code, holdMs = 30) {
  await page.keyboard.down(code);
  await sleep(holdMs);
  await page.keyboard.up(code);
  await sleep(40);
}

function isMenu(screen) {
  return textRow(screen, 1).includes('Vilppu vs. Sulo final release') &&
         /Goodbye|Poistu Vilppusta/.test(textRow(screen, 18));
}

// A browser of its own for the body, closed however the body ends.
export async function withBrowser(body) {
  const browser = await launch();
  try {
    await body(browser);
  } finally {
    await browser.close();
  }
}

// From the menu through the exit screens to the program's end, a key at each; the state
// the page reports at the end.
export async function leaveByEsc(page) {
  await press(page, 'Escape');
  for (let i = 0; i < 20; ++i) {
    await sleep(300);
    const s = await state(page);
    if (s.exitStatus !== null) return s;
    await press(page, 'Space');
  }
  throw new Error('the program did not end');
}

// Through the start-up screens to the settings menu, a key at each.
export async function toMenu(page) {
  for (let i = 0; i < 30; ++i) {
    await sleep(250);
    const s = await state(page);
    if (s.size === '640x400' && isMenu(await readScreen(page, 640, 400))) return;
    await press(page, 'Space');
  }
  throw new Error('the menu did not come');
}

// Through the start-up screens to the menu at any size of the page, where the screen
// cannot be read back cell by cell: `next` (a key by default; a tap on a touch screen) at
// each screen until the title picture (320 x 200) has come and gone.
export async function toMenuBlind(page, next = () => press(page, 'Space')) {
  for (let i = 0; i < 40; ++i) {
    await sleep(250);
    const s = await state(page);
    const title = s.sizes.indexOf('320x200');
    if (title >= 0 && s.sizes.length > title + 1 && s.size === '640x400') {
      await sleep(500);
      return;
    }
    await next();
  }
  throw new Error('the menu did not come');
}

// The text of a screen's row 10 inside the menu's frame, where the delay is.
export async function delayRow(page) {
  return textRow(await readScreen(page, 640, 400), 10).slice(24, 56);
}

// The standard 16 colours of the PC.
export const colours = [
  [0x00, 0x00, 0x00], [0x00, 0x00, 0xaa], [0x00, 0xaa, 0x00], [0x00, 0xaa, 0xaa],
  [0xaa, 0x00, 0x00], [0xaa, 0x00, 0xaa], [0xaa, 0x55, 0x00], [0xaa, 0xaa, 0xaa],
  [0x55, 0x55, 0x55], [0x55, 0x55, 0xff], [0x55, 0xff, 0x55], [0x55, 0xff, 0xff],
  [0xff, 0x55, 0x55], [0xff, 0x55, 0xff], [0xff, 0xff, 0x55], [0xff, 0xff, 0xff],
];

// The screen at the program's own resolution (width x height), read through the canvas
// at the centre of every source pixel: a colour number per pixel, -1 where the canvas
// shows none of the 16 colours. Also the canvas's place in the page.
export async function readScreen(page, width, height) {
  const r = await page.evaluate((w, h, palette) => {
    const c = document.getElementById('screen');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let out = '';
    for (let y = 0; y < h; ++y) {
      const cy = Math.floor(((y + 0.5) * c.height) / h);
      for (let x = 0; x < w; ++x) {
        const cx = Math.floor(((x + 0.5) * c.width) / w);
        const i = (cy * c.width + cx) * 4;
        let found = 'z';
        for (let k = 0; k < 16; ++k) {
          const p = palette[k];
          if (Math.abs(d[i] - p[0]) <= 3 && Math.abs(d[i + 1] - p[1]) <= 3 &&
              Math.abs(d[i + 2] - p[2]) <= 3) {
            found = k.toString(16);
            break;
          }
        }
        out += found;
      }
    }
    const b = c.getBoundingClientRect();
    return { out, canvas: { x: b.left, y: b.top, w: b.width, h: b.height,
                            pw: c.width, ph: c.height } };
  }, width, height, colours);
  const px = Int8Array.from(r.out, (ch) => (ch === 'z' ? -1 : parseInt(ch, 16)));
  return { width, height, px, canvas: r.canvas };
}

// The fonts, from the program's own tables.
function loadFont(file, rows) {
  const text = readFileSync(join(root, 'platform', file), 'utf8');
  const glyphs = [];
  const re = new RegExp(`\\{((?:\\s*0x[0-9A-Fa-f]{2},?){${rows}})\\s*\\},\\s*// ([0-9A-F]{2})`, 'g');
  for (const m of text.matchAll(re)) {
    glyphs[parseInt(m[2], 16)] = m[1].split(',').map((v) => parseInt(v, 16));
  }
  if (glyphs.filter(Boolean).length !== 256) throw new Error(`cannot read ${file}`);
  return glyphs;
}
export const font16 = loadFont('font_8x16.cpp', 16);
export const font8 = loadFont('font_8x8.cpp', 8);

const byBitmap16 = new Map();
for (let ch = 255; ch >= 0; --ch) byBitmap16.set(font16[ch].join(','), ch);
// Where several characters look alike, the plain ones.
for (const ch of [0xdb, 0x20]) byBitmap16.set(font16[ch].join(','), ch);

// One text cell (1-based column and row) of a 640 x 400 text screen: its character,
// foreground and background, or null when it shows no glyph of the font in two colours.
export function cell(screen, col, row) {
  const x0 = (col - 1) * 8, y0 = (row - 1) * 16;
  const seen = new Set();
  for (let gy = 0; gy < 16; ++gy)
    for (let gx = 0; gx < 8; ++gx) seen.add(screen.px[(y0 + gy) * screen.width + x0 + gx]);
  if (seen.has(-1) || seen.size > 2) return null;
  const [a, b = a] = [...seen];
  for (const [fg, bg] of [[a, b], [b, a]]) {
    const bits = [];
    for (let gy = 0; gy < 16; ++gy) {
      let v = 0;
      for (let gx = 0; gx < 8; ++gx) {
        if (screen.px[(y0 + gy) * screen.width + x0 + gx] === fg && fg !== bg) v |= 0x80 >> gx;
      }
      bits.push(v);
    }
    const ch = byBitmap16.get(bits.join(','));
    if (ch !== undefined) return { ch, fg, bg };
  }
  return null;
}

// A text row as a string (code page 437 bytes as characters; '?' for an unreadable cell).
export function textRow(screen, row) {
  let s = '';
  for (let col = 1; col <= 80; ++col) {
    const c = cell(screen, col, row);
    s += c ? String.fromCharCode(c.ch) : '?';
  }
  return s;
}

// True when the graphics screen shows `text` in colour c in the 8 x 8 font with its top
// left corner at (x, y): every pixel of every glyph lit, and most of the rest not.
export function showsText(screen, x, y, text, c) {
  let unlit = 0, off = 0;
  for (let i = 0; i < text.length; ++i) {
    const g = font8[text.charCodeAt(i)];
    for (let gy = 0; gy < 8; ++gy)
      for (let gx = 0; gx < 8; ++gx) {
        const p = screen.px[(y + gy) * screen.width + x + 8 * i + gx];
        if (g[gy] & (0x80 >> gx)) {
          if (p !== c) return false;
        } else {
          ++off;
          if (p !== c) ++unlit;
        }
      }
  }
  return unlit * 2 > off;
}

// True when the text cell (1-based column and row) shows character ch of the font in
// foreground fg on background bg, pixel for pixel.
export function showsCell(screen, col, row, ch, fg, bg) {
  const x0 = (col - 1) * 8, y0 = (row - 1) * 16;
  for (let gy = 0; gy < 16; ++gy)
    for (let gx = 0; gx < 8; ++gx) {
      const want = font16[ch][gy] & (0x80 >> gx) ? fg : bg;
      if (screen.px[(y0 + gy) * screen.width + x0 + gx] !== want) return false;
    }
  return true;
}

// A file the page keeps in the browser's storage, as an array of bytes (null when none).
export async function storedFile(page, name) {
  return page.evaluate((n) => new Promise((resolve) => {
    indexedDB.open('vilppu').onsuccess = (e) => {
      const r = e.target.result.transaction('files').objectStore('files').get(n);
      // { bytes, time }, or the bytes alone as an older page kept them.
      r.onsuccess = () => {
        const bytes = r.result instanceof Uint8Array ? r.result : r.result?.bytes;
        resolve(bytes ? Array.from(bytes) : null);
      };
      r.onerror = () => resolve(null);
    };
  }), name);
}

// The window's program of a native build (VILPPU_NATIVE, else the test or the plain build).
export function findNative() {
  const candidates = [process.env.VILPPU_NATIVE, join(root, 'build-test/app/vilppu'),
    join(root, 'build/app/vilppu')];
  return candidates.find((p) => p && existsSync(p)) ?? null;
}

// `vilppu --verify` on a replay, in a folder of its own with the page's data files.
export function verifyReplay(native, bytes) {
  const folder = mkdtempSync(join(tmpdir(), 'vilppu-verify-'));
  try {
    for (const f of ['vilppu.dat', 'tarina.dat']) {
      const from = join(dataDir, f);
      if (existsSync(from)) copyFileSync(from, join(folder, f));
    }
    const file = join(folder, 'page.vlr');
    writeFileSync(file, Buffer.from(bytes));
    const r = spawnSync(native, ['--dir', folder, '--verify', file], {
      encoding: 'utf8', timeout: 60000, env: { ...process.env, SDL_VIDEODRIVER: 'dummy' },
    });
    return { status: r.status, output: `${r.stdout}${r.stderr}` };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}
