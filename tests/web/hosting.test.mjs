// The page served the ways people serve pages: a plain static server that sends no
// headers, a host that sends them with the page alone, one that sends the lighter
// `credentialless` policy, a page opened as a file, a folder without the module. The game
// starts wherever the browser allows it; elsewhere the screen says how to start it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pathToFileURL } from 'node:url';
import { join } from 'node:path';
import { spawnSync } from 'node:child_process';
import * as h from './harness.mjs';

// The sentence the page writes on its text screen, rows 8 to 20, as one line. The page
// draws it at its next animation frame, so a screen read at once may still be empty: it is
// read again until the sentence shows (10 s at most).
async function sentence(page) {
  const end = Date.now() + 10000;
  for (;;) {
    const screen = await h.readScreen(page, 640, 400);
    const rows = [];
    for (let row = 8; row <= 20; ++row) rows.push(h.textRow(screen, row).trim());
    const shown = { title: h.textRow(screen, 1).trim(), text: rows.filter(Boolean).join(' ') };
    if (shown.text || Date.now() > end) return shown;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

const isolation = {
  'Cross-Origin-Opener-Policy': 'same-origin',
  'Cross-Origin-Embedder-Policy': 'require-corp',
};

const hosts = [
  ['a plain static server (python3 -m http.server)', () => h.startPlainServer()],
  ['a host that sends the headers with index.html only',
   () => h.startHeaderServer((name) => (name === 'index.html' ? isolation : {}))],
  ['a host that sends COEP credentialless with every file',
   () => h.startHeaderServer(() => ({ 'Cross-Origin-Opener-Policy': 'same-origin',
                                      'Cross-Origin-Embedder-Policy': 'credentialless' }))],
];

for (const [what, start] of hosts) {
  test(`the game reaches its menu on ${what}`, async () => {
    const server = await start();
    try {
      await h.withBrowser(async (browser) => {
        const page = await h.openPage(browser, server.url);
        await h.until(page, (s) => s.firstFrameMs !== null && s.size !== null, 'the first screen');
        await h.toMenu(page);
        assert.equal(await page.evaluate(() => self.crossOriginIsolated), true);
        // The menu takes keys: the delay's row is three below the first.
        for (let i = 0; i < 3; ++i) await h.press(page, 'ArrowDown');
        await h.press(page, 'ArrowRight');
        await h.sleep(200);
        assert.equal(await h.delayRow(page), '==>Delay:             11        ');
        assert.deepEqual(page.errors, []);
      });
    } finally {
      server.stop();
    }
  });
}

test('a page opened as a file says on its screen how to start the game', async () => {
  await h.withBrowser(async (browser) => {
    const page = await h.openPage(browser, pathToFileURL(join(h.pageDir, 'index.html')).href);
    await h.until(page, (s) => s.firstFrameMs !== null, 'the sentence');
    const s = await sentence(page);
    assert.equal(s.title, 'Vilppu vs. Sulo final release');
    assert.match(s.text, /cannot start from a file/);
    assert.match(s.text, /scripts\/web\.sh --serve/);
    assert.match(s.text, /any web server/);
    assert.deepEqual(page.errors, []);
  });
});

test('a folder without the module says so on the screen, not with a compiler error', async () => {
  const copy = h.pageCopy(['vilppu.wasm']);
  const server = await h.startServer(copy.folder);
  try {
    await h.withBrowser(async (browser) => {
      const page = await h.openPage(browser, server.url);
      await h.until(page, (s) => s.sentence !== null, 'the sentence');
      const s = await sentence(page);
      assert.match(s.text, /vilppu\.wasm is missing or damaged/);
      assert.match(s.text, /scripts\/web\.sh/);
      assert.doesNotMatch(s.text, /CompileError|magic/);
    });
  } finally {
    server.stop();
    copy.remove();
  }
});

// A folder that lacks one of the page's files, on either kind of host: one sentence on the
// screen that names what is wrong, one line in the console at most, and no more than one
// load of the page that the visitor did not ask for.
const missing = [
  ['vilppu.js', 'plain', /vilppu\.js is missing/],
  ['vilppu.js', 'built-in', /vilppu\.js is missing/],
  ['vilppu.wasm', 'plain', /vilppu\.wasm is missing or damaged/],
  ['vilppu.wasm', 'built-in', /vilppu\.wasm is missing or damaged/],
  ['sw.js', 'plain', /sw\.js could not be registered.*serve it with the headers/],
];
for (const [file, kind, said] of missing) {
  test(`a folder without ${file} on the ${kind} server says so once, without reloading again and again`, async () => {
    const copy = h.pageCopy([file]);
    const server = await (kind === 'plain' ? h.startPlainServer : h.startServer)(copy.folder);
    try {
      await h.withBrowser(async (browser) => {
        const page = await browser.newPage();
        const errors = [];
        page.on('console', (m) => {
          if (m.type() === 'error') errors.push(m.text());
        });
        let loads = 0;
        page.on('framenavigated', (f) => {
          if (f === page.mainFrame()) ++loads;
        });
        await page.setViewport({ width: 1280, height: 960 });
        await page.goto(server.url);
        await h.until(page, (s) => s.sentence !== null, 'the sentence');
        await h.sleep(6000);
        assert.ok(loads <= 2, `${loads} loads`);
        const s = await sentence(page);
        assert.match(s.text, said);
        assert.equal((await h.state(page)).frames, 1, 'the sentence alone, drawn once');
        // The browser's own line for a file it could not fetch, and the page's one line.
        const ours = errors.filter((e) => !/Failed to load resource/.test(e));
        assert.ok(ours.length <= 1, ours.join('\n'));
      });
    } finally {
      server.stop();
      copy.remove();
    }
  });
}

// A browser that gives no service worker (as a private window may), and plain http from
// another machine (no secure context), on a plain server: each sentence says what helps
// there, and not what cannot.
const refusals = [
  ['no service workers', () => {
    delete Navigator.prototype.serviceWorker;
  }, /no service worker here.*normal window.*headers/, /serve the page from localhost/i],
  ['no secure context', () => {
    Object.defineProperty(window, 'isSecureContext', { value: false });
  }, /only over https, from localhost.*http:\/\/localhost\//, /python3 -m http\.server/],
];
for (const [what, take, said, notSaid] of refusals) {
  test(`with ${what} the sentence says what will help`, async () => {
    const server = await h.startPlainServer();
    try {
      await h.withBrowser(async (browser) => {
        const page = await browser.newPage();
        await page.setViewport({ width: 1280, height: 960 });
        await page.evaluateOnNewDocument(take);
        await page.goto(server.url);
        await h.until(page, (s) => s.sentence !== null, 'the sentence');
        const s = await sentence(page);
        assert.match(s.text, said);
        assert.doesNotMatch(s.text, notSaid);
        assert.match(s.text, /scripts\/web\.sh --serve/);
      });
    } finally {
      server.stop();
    }
  });
}

test('the built-in server compresses what it sends and keeps the isolation headers', async () => {
  const server = await h.startServer();
  try {
    for (const name of ['', 'online.js', 'page.js', 'vilppu.js', 'vilppu.wasm']) {
      const r = await fetch(server.url + name, { headers: { 'Accept-Encoding': 'gzip' } });
      assert.equal(r.status, 200, name);
      assert.equal(r.headers.get('content-encoding'), 'gzip', name);
      assert.equal(r.headers.get('cross-origin-opener-policy'), 'same-origin', name);
      assert.equal(r.headers.get('cross-origin-embedder-policy'), 'require-corp', name);
      assert.ok((await r.arrayBuffer()).byteLength > 0, name);
    }
    // Uncompressed for a client that does not take gzip.
    const plain = await fetch(server.url + 'index.html', { headers: { 'Accept-Encoding': 'identity' } });
    assert.equal(plain.headers.get('content-encoding'), null);
    assert.match(await plain.text(), /<canvas id="screen"/);
  } finally {
    server.stop();
  }
});

test('the built-in server on a port in use says so in one line and ends with a failure', async () => {
  const server = await h.startServer();
  try {
    const port = new URL(server.url).port;
    const r = spawnSync(process.execPath, [join(h.root, 'platform/web/serve.mjs'), h.pageDir, port],
                        { encoding: 'utf8', timeout: 10000 });
    assert.notEqual(r.status, 0);
    assert.equal(r.stdout, '');
    assert.match(r.stderr, new RegExp(`^serve: port ${port} on 127\\.0\\.0\\.1 is in use[^\\n]*\\n$`));
  } finally {
    server.stop();
  }
});
