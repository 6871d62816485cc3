// The page online: the "Play online" form checks what was typed and says what is wrong in
// one line; it hands the page a WebSocket address of the right kind (wss:// for a page
// that came over https); it keeps the meeting server; by keyboard and by touch, without
// taking the game's keys or giving it its own. And a whole match: the page as guest of a
// desktop host through the native meeting server on loopback, and a page watcher.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, existsSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { join, extname } from 'node:path';
import * as h from './harness.mjs';
import * as n from './native.mjs';

let server;
before(async () => {
  server = await h.startServer();
});
after(() => server?.stop());

// A page 1600 x 900, where the page's buttons and the form stand beside the picture.
async function withPage(body, { url = server.url, args = [] } = {}) {
  const browser = await h.launch({ args });
  try {
    const page = await h.openPage(browser, url, { width: 1600, height: 900 });
    await body(page, browser);
    assert.deepEqual(page.errors, [], 'errors in the page');
  } finally {
    await browser.close();
  }
}

// The page's start as a recorder of what it was asked (as page.js gives it where the
// build plays online); `fail` makes it throw that.
async function recordStarts(page, fail = null) {
  await page.evaluate((f) => {
    window.starts = [];
    window.vilppuOnline = {
      start(request) {
        window.starts.push(request);
        if (f) throw new Error(f);
      },
    };
  }, fail);
}

const starts = (page) => page.evaluate(() => window.starts ?? null);
const lineOf = (page) => page.$eval('#online-line', (el) => (el.hidden ? '' : el.textContent));

async function openForm(page) {
  await page.waitForSelector('#online-box summary', { visible: true });
  if (!(await page.$eval('#online-box', (el) => el.open))) await page.click('#online-box summary');
  await page.waitForSelector('#online [name="code"]', { visible: true });
}

// The fields as given (null leaves one as it is), then a click on the button.
async function submit(page, server, code, button) {
  await page.evaluate((s, c) => {
    const form = document.getElementById('online');
    if (s !== null) form.querySelector('[name="server"]').value = s;
    if (c !== null) form.querySelector('[name="code"]').value = c;
  }, server, code);
  await page.click(`#online button[value="${button}"]`);
  await h.sleep(50);
}

test('the form says in one line what is wrong with the server or the code, and goes nowhere', async () => {
  const wrong = [
    ['', 'ABCD-EFGH', 'join', /^Type the meeting server's address/],
    ['   ', 'ABCD-EFGH', 'host', /^Type the meeting server's address/],
    ['ws://127.0.0.1:7475', 'ABCD-EFGH', 'join', /without ws:\/\/\.$/],
    ['https://meet.example.org', 'ABCD-EFGH', 'watch', /without https:\/\/\.$/],
    ['127.0.0.1:0', 'ABCD-EFGH', 'join', /port must be a number from 1 to 65535/],
    ['127.0.0.1:65536', 'ABCD-EFGH', 'join', /port must be a number from 1 to 65535/],
    ['127.0.0.1:', 'ABCD-EFGH', 'join', /port must be a number from 1 to 65535/],
    ['127.0.0.1:74x5', 'ABCD-EFGH', 'host', /port must be a number from 1 to 65535/],
    ['meet server.org', 'ABCD-EFGH', 'join', /"meet server\.org" is no host name or address/],
    ['meet..org', 'ABCD-EFGH', 'join', /no host name or address/],
    ['-meet.org', 'ABCD-EFGH', 'join', /no host name or address/],
    ['meet.org/ABCD-EFGH', 'ABCD-EFGH', 'join', /no host name or address/],
    ['300.1.2.3', 'ABCD-EFGH', 'join', /"300\.1\.2\.3" is no IPv4 address/],
    ['127.0.0.256', 'ABCD-EFGH', 'join', /no IPv4 address/],
    ['127.0.1', 'ABCD-EFGH', 'join', /no IPv4 address/],
    ['::1', 'ABCD-EFGH', 'join', /IPv6 address in brackets/],
    ['[::1', 'ABCD-EFGH', 'join', /IPv6 address in brackets/],
    ['127.0.0.1', '', 'join', /^Type the code the host shows \(ABCD-EFGH\) to join\.$/],
    ['127.0.0.1', '  ', 'watch', /^Type the code the host shows \(ABCD-EFGH\) to watch\.$/],
    ['127.0.0.1', 'ABCD-EFG', 'join', /^A join code is eight letters/],
    ['127.0.0.1', 'ABCD-EFGHI', 'join', /eight letters/],
    ['127.0.0.1', 'ABCD-EFG1', 'watch', /eight letters/],
    ['127.0.0.1', 'ÄBCD-EFGH', 'join', /eight letters/],
    ['127.0.0.1', 'ABCD_EFGH', 'join', /eight letters/],
  ];
  await withPage(async (page) => {
    await recordStarts(page);
    await openForm(page);
    for (const [s, c, button, said] of wrong) {
      await submit(page, s, c, button);
      const what = `${JSON.stringify(s)} ${JSON.stringify(c)} ${button}`;
      assert.match(await lineOf(page), said, what);
      assert.deepEqual(await starts(page), [], what);
      // The field to mend has the keyboard (the code's where the server is right), and
      // the form stays in view.
      const field = s === '127.0.0.1' ? 'code' : 'server';
      assert.equal(await page.evaluate(() => document.activeElement.name), field, what);
      assert.ok(await page.$eval('#online-box', (el) => el.open), what);
    }
  });
});

test('the form asks the page for a WebSocket to the server, the way and the code as the host shows it', async () => {
  const right = [
    ['127.0.0.1', 'abcd efgh', 'join',
     { server: 'ws://127.0.0.1:7475', mode: 'join', code: 'ABCD-EFGH', port: 7475 }],
    [' localhost:9000 ', 'ABCDEFGH', 'watch',
     { server: 'ws://localhost:9000', mode: 'watch', code: 'ABCD-EFGH', port: 9000 }],
    ['Meet-1.Example.org:65535', 'a-b-c-d-e-f-g-h', 'join',
     { server: 'ws://Meet-1.Example.org:65535', mode: 'join', code: 'ABCD-EFGH', port: 65535 }],
    ['[::1]:7000', '', 'host', { server: 'ws://[::1]:7000', mode: 'host', port: 7000 }],
    // Host needs no code: whatever stands in the field is not checked nor sent.
    ['10.0.0.7:1', 'not a code', 'host', { server: 'ws://10.0.0.7:1', mode: 'host', port: 1 }],
  ];
  await withPage(async (page) => {
    await recordStarts(page);
    for (const [s, c, button, asked] of right) {
      await openForm(page);
      await submit(page, s, c, button);
      const what = `${s} ${c} ${button}`;
      assert.deepEqual(await starts(page), [asked], what);
      assert.equal(await lineOf(page), '', what);
      // The form closes and the keyboard is the game's again.
      assert.equal(await page.$eval('#online-box', (el) => el.open), false, what);
      assert.equal(await page.evaluate(() => document.activeElement === document.body), true, what);
      if (asked.code) {
        assert.equal(await page.$eval('#online [name="code"]', (el) => el.value), asked.code, what);
      }
      await page.evaluate(() => {
        window.starts = [];
      });
    }
  });
});

test('a build without online play says so in one line; a start that fails says why', async () => {
  await withPage(async (page) => {
    await page.evaluate(() => {
      delete window.vilppuOnline;
    });
    await openForm(page);
    await submit(page, '127.0.0.1', 'ABCD-EFGH', 'join');
    assert.equal(await lineOf(page), 'Online play is not in this build.');
    await page.evaluate(() => {
      window.vilppuOnline = {};
    });
    await submit(page, '127.0.0.1', '', 'host');
    assert.equal(await lineOf(page), 'Online play is not in this build.');
    await recordStarts(page, 'the worker is busy');
    await submit(page, '127.0.0.1', 'ABCD-EFGH', 'watch');
    assert.equal(await lineOf(page), 'Could not go online: the worker is busy');
    assert.ok(await page.$eval('#online-box', (el) => el.open));
    // A start whose promise fails, later.
    await page.evaluate(() => {
      window.vilppuOnline = { start: () => Promise.reject(new Error('no answer')) };
    });
    await submit(page, '127.0.0.1', 'ABCD-EFGH', 'join');
    await h.sleep(100);
    assert.equal(await lineOf(page), 'Could not go online: no answer');
    assert.ok(await page.$eval('#online-box', (el) => el.open));
  });
});

test('the meeting server is empty at first and kept for the next visit once it was used', async () => {
  const profile = mkdtempSync(join(tmpdir(), 'vilppu-chromium-'));
  try {
    const visit = async (body) => {
      const browser = await h.launch({ profile });
      try {
        const page = await h.openPage(browser, server.url, { width: 1600, height: 900 });
        await recordStarts(page);
        await openForm(page);
        await body(page);
        assert.deepEqual(page.errors, []);
      } finally {
        await browser.close();
      }
    };
    await visit(async (page) => {
      assert.equal(await page.$eval('#online [name="server"]', (el) => el.value), '');
      // A server that was refused is not kept; one that was used is, as typed.
      await submit(page, 'meet.example.org:0', 'ABCD-EFGH', 'join');
      await submit(page, ' 127.0.0.1:7000 ', 'ABCD-EFG', 'join');
      await submit(page, null, 'ABCD-EFGH', 'join');
      assert.equal((await starts(page)).length, 1);
      await openForm(page);
      await submit(page, 'other.example.org:99999', 'ABCD-EFGH', 'join');
    });
    await visit(async (page) => {
      assert.equal(await page.$eval('#online [name="server"]', (el) => el.value), '127.0.0.1:7000');
    });
  } finally {
    rmSync(profile, { recursive: true, force: true });
  }
});

// Where the page leaves room below the picture for its buttons but not for the open form,
// or for the form but not for its line too, the page places them again: behind the corner
// button, shown.
test('the open form and its line never cover the picture nor vanish, whatever room the page leaves', async () => {
  const browser = await h.launch();
  try {
    const page = await h.openPage(browser, server.url, { width: 800, height: 900 });
    await recordStarts(page);
    await h.toMenuBlind(page);
    const boxOf = (selector) => page.$eval(selector, (el) => {
      const r = el.getBoundingClientRect();
      return { x: r.left, y: r.top, w: r.width, h: r.height };
    });
    const overlaps = (a, b) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
    for (const [width, heights] of [[640, [520, 620, 700, 760, 800, 840, 880, 920, 960]],
                                    [800, [700, 820, 900, 980, 1060, 1140]]]) {
      for (const height of heights) {
        const what = `${width}x${height}`;
        await page.evaluate(() => {
          document.getElementById('online-box').open = false;
        });
        await page.setViewport({ width, height });
        await h.sleep(100);
        if (await page.$eval('#menu', (el) => !el.hidden) &&
            await page.$eval('#tools', (el) => el.classList.contains('hidden'))) {
          await page.click('#menu');
        }
        await page.click('#online-box summary');
        await h.sleep(100);
        await submit(page, '127.0.0.1', 'ABCD', 'join');
        await h.sleep(350);  // the buttons' fading in
        const corner = await page.$eval('#menu', (el) => !el.hidden);
        const shown = await page.$eval('#tools', (el) => getComputedStyle(el).opacity === '1' &&
                                                          !el.classList.contains('hidden'));
        const tools = await boxOf('#tools'), line = await boxOf('#online-line');
        assert.ok(shown, `${what}: the form is shown`);
        assert.match(await lineOf(page), /eight letters/, what);
        assert.ok(line.y >= 0 && line.y + line.h <= height && line.x >= 0 && line.x + line.w <= width,
                  `${what}: the line in view ${JSON.stringify(line)}`);
        if (!corner) {
          assert.ok(!overlaps(tools, await boxOf('#screen')), `${what}: the form beside or below the picture`);
        }
        // Sent, the form closes, and the corner's buttons with it; the buttons that fit
        // beside or below the picture again stand there.
        await submit(page, '127.0.0.1', 'ABCD-EFGH', 'join');
        await h.sleep(350);
        if (await page.$eval('#menu', (el) => !el.hidden)) {
          assert.ok(await page.$eval('#tools', (el) => el.classList.contains('hidden')), `${what}: closed`);
        } else {
          assert.ok(!overlaps(await boxOf('#tools'), await boxOf('#screen')), `${what}: the buttons placed again`);
        }
      }
    }
    assert.deepEqual(page.errors, []);
  } finally {
    await browser.close();
  }
});

// A page over https (a certificate of its own for 127.0.0.1, which this browser is told
// to take): the WebSocket must be a secure one.
test('a page that came over https asks for wss://', async (t) => {
  const folder = mkdtempSync(join(tmpdir(), 'vilppu-tls-'));
  try {
    try {
      execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1',
        '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1',
        '-keyout', join(folder, 'key.pem'), '-out', join(folder, 'cert.pem')], { stdio: 'ignore' });
    } catch {
      t.skip('openssl cannot make a certificate here');
      return;
    }
    const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
    const tls = createServer({ key: readFileSync(join(folder, 'key.pem')),
                               cert: readFileSync(join(folder, 'cert.pem')) }, (req, res) => {
      const path = new URL(req.url, 'https://127.0.0.1').pathname;
      const file = join(h.pageDir, path === '/' ? 'index.html' : path.slice(1));
      if (path.slice(1).includes('/') || !existsSync(file)) {
        res.writeHead(404);
        res.end();
        return;
      }
      res.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'text/plain',
                           'Cross-Origin-Opener-Policy': 'same-origin',
                           'Cross-Origin-Embedder-Policy': 'require-corp' });
      res.end(readFileSync(file));
    });
    await new Promise((r) => tls.listen(0, '127.0.0.1', r));
    try {
      await withPage(async (page) => {
        assert.equal(await page.evaluate(() => location.protocol), 'https:');
        await recordStarts(page);
        await openForm(page);
        await submit(page, '127.0.0.1:7475', 'ABCD-EFGH', 'join');
        assert.deepEqual(await starts(page),
                         [{ server: 'wss://127.0.0.1:7475', mode: 'join', code: 'ABCD-EFGH', port: 7475 }]);
      }, { url: `https://127.0.0.1:${tls.address().port}/`, args: ['--ignore-certificate-errors'] });
    } finally {
      tls.close();
    }
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

// The row of the menu's marker "==>" on the text screen, or 0.
async function markerRow(page) {
  const screen = await h.readScreen(page, 640, 400);
  for (let row = 1; row <= 25; ++row) if (h.textRow(screen, row).includes('==>')) return row;
  return 0;
}

test('by keyboard: Alt+O opens the form, its keys stay out of the game, Esc gives the keyboard back', async () => {
  await withPage(async (page) => {
    await recordStarts(page);
    await h.toMenu(page);
    const first = await markerRow(page);
    assert.ok(first > 0, 'the menu shows its marker');
    // The game's keys with the keyboard on the page do not type into the form.
    await page.keyboard.type('ab');
    await h.press(page, 'ArrowDown');
    await h.sleep(300);
    const second = await markerRow(page);
    assert.equal(second, first + 1, 'the game took Down');
    await h.press(page, 'ArrowUp');
    await h.sleep(300);
    assert.equal(await markerRow(page), first);
    assert.equal(await page.$eval('#online [name="code"]', (el) => el.value), '');

    await page.keyboard.down('Alt');
    await page.keyboard.press('KeyO');
    await page.keyboard.up('Alt');
    assert.equal(await page.evaluate(() => document.activeElement.name), 'server');
    assert.ok(await page.$eval('#online-box', (el) => el.open));
    // The game's keys typed into the form: Down, Up, Space, Enter with the server empty
    // (Join then says what is missing), letters, Tab to the next field.
    await page.keyboard.type('127.0.0.1:7475');
    await h.press(page, 'ArrowDown');
    await h.press(page, 'Tab');
    assert.equal(await page.evaluate(() => document.activeElement.name), 'code');
    await page.keyboard.type('wxyz qrst');
    await h.press(page, 'ArrowDown');
    await h.press(page, 'Escape');
    assert.equal(await page.evaluate(() => document.activeElement === document.body), true);
    await h.sleep(400);
    // Esc left the form, not the game's menu; none of the form's keys moved its marker.
    assert.equal(await markerRow(page), first);
    assert.equal((await h.state(page)).exitStatus, null);
    assert.deepEqual(await starts(page), []);
    // Back into the form, and Enter in the code field joins.
    await page.keyboard.down('Alt');
    await page.keyboard.press('KeyO');
    await page.keyboard.up('Alt');
    assert.equal(await page.evaluate(() => document.activeElement.name), 'code');
    await h.press(page, 'Enter');
    assert.deepEqual(await starts(page),
                     [{ server: 'ws://127.0.0.1:7475', mode: 'join', code: 'WXYZ-QRST', port: 7475 }]);
    // Tab from the code field reaches the buttons; Space on Watch watches.
    await page.keyboard.down('Alt');
    await page.keyboard.press('KeyO');
    await page.keyboard.up('Alt');
    await h.press(page, 'Tab');
    await h.press(page, 'Tab');
    assert.equal(await page.evaluate(() => document.activeElement.value), 'watch');
    await h.press(page, 'Space');
    assert.equal((await starts(page)).length, 2);
    assert.equal((await starts(page))[1].mode, 'watch');
    await h.sleep(400);
    assert.equal(await markerRow(page), first, 'none of the form\'s keys reached the menu');
    assert.equal((await h.state(page)).exitStatus, null);
    // The game has its keys again.
    await h.press(page, 'ArrowDown');
    await h.sleep(300);
    assert.equal(await markerRow(page), first + 1);
  });
});

test('by touch: the form is reached, filled and sent with taps, in the page\'s corner or beside the picture', async () => {
  for (const viewport of [{ width: 844, height: 390 }, { width: 390, height: 844 },
                          { width: 1366, height: 1024 }]) {
    const browser = await h.launch();
    try {
      const page = await browser.newPage();
      page.errors = [];
      page.on('pageerror', (e) => page.errors.push(e.message));
      await page.setViewport({ ...viewport, hasTouch: true, isMobile: true, deviceScaleFactor: 1 });
      await page.goto(server.url);
      await recordStarts(page);
      await h.toMenuBlind(page);
      const what = `${viewport.width}x${viewport.height}`;
      if (await page.$eval('#menu', (el) => !el.hidden)) await page.tap('#menu');
      await page.tap('#online-box summary');
      await h.sleep(200);
      for (const selector of ['#online [name="server"]', '#online [name="code"]',
                              '#online button[value="join"]']) {
        const box = await page.$eval(selector, (el) => {
          const r = el.getBoundingClientRect();
          return { x: r.left, y: r.top, w: r.width, h: r.height };
        });
        assert.ok(box.w > 0 && box.x >= 0 && box.y >= 0 && box.x + box.w <= viewport.width &&
                  box.y + box.h <= viewport.height, `${what}: ${selector} in view ${JSON.stringify(box)}`);
      }
      await page.tap('#online [name="server"]');
      await page.keyboard.type('127.0.0.1');
      // A choice that cannot be made keeps the form, and its line, in view.
      await page.tap('#online button[value="join"]');
      const said = await page.$eval('#online-line', (el) => {
        const r = el.getBoundingClientRect();
        return { text: el.hidden ? '' : el.textContent, x: r.left, y: r.top, w: r.width, h: r.height,
                 shown: getComputedStyle(el.closest('#tools')).opacity === '1' };
      });
      assert.match(said.text, /^Type the code the host shows/, what);
      assert.ok(said.shown && said.h > 0 && said.y + said.h <= viewport.height, `${what}: ${JSON.stringify(said)}`);
      await page.tap('#online [name="code"]');
      await page.keyboard.type('abcdefgh');
      await page.tap('#online button[value="join"]');
      assert.deepEqual(await starts(page),
                       [{ server: 'ws://127.0.0.1:7475', mode: 'join', code: 'ABCD-EFGH', port: 7475 }],
                       what);
      assert.deepEqual(page.errors, [], what);
    } finally {
      await browser.close();
    }
  }
});

// --- The whole way: a desktop host, the meeting server and the page ---------------------

// The page's game as guest or watcher through the form, once it has come to its menu.
async function goOnline(page, meetPort, mode, code) {
  await h.toMenu(page);
  await openForm(page);
  await submit(page, `127.0.0.1:${meetPort}`, code, mode);
  assert.equal(await lineOf(page), '');
}

const online = async (page) => page.evaluate(() =>
  typeof window.vilppuOnline?.start === 'function');

test('a page guest plays a desktop host through the meeting server; a page watcher sees the same match', async (t) => {
  const programs = n.nativePrograms();
  if (!programs) {
    t.skip('no native build with vilppu-meet, net_player and vilppu (build-test)');
    return;
  }
  const guestBrowser = await h.launch();
  const watchBrowser = await h.launch();
  const meet = await n.startMeet(programs);
  const hostDir = n.playerFolder();
  let host = null;
  try {
    const guest = await h.openPage(guestBrowser, server.url, { width: 1600, height: 900 });
    if (!(await online(guest))) {
      t.skip('online play is not in this build');
      return;
    }
    if (!meet.websocket) {
      t.skip('the meeting server of this build takes no WebSocket');
      return;
    }
    const watcher = await h.openPage(watchBrowser, server.url, { width: 1600, height: 900 });
    // The host waits in its menu until both have come, then starts the match and steers
    // Vilppu by its own script.
    host = n.startPlayer(programs, 'host', '0', hostDir.folder, meet.port,
                         { NET_PLAYER_MENU_MS: '20000' });
    const code = await host.line('code ');
    await goOnline(guest, meet.port, 'join', code);
    await h.until(guest, (s) => s.online === 'join', 'the guest\'s network run', 10000);
    await host.line('notice Sulo has joined', 30000);
    await goOnline(watcher, meet.port, 'watch', code);
    await h.until(watcher, (s) => s.online === 'watch' || s.onlineEnded !== null,
                  'the watcher\'s network run', 10000);
    // The guest steers Sulo with the page's Vilppu keys and takes the round ends on with
    // Space, until its network run ends after the match (the page then starts its own
    // game again).
    const turns = ['ArrowUp', 'ArrowLeft', 'ArrowDown', 'ArrowRight'];
    const end = Date.now() + 180000;
    for (let i = 0; (await h.state(guest)).onlineEnded === null; ++i) {
      assert.ok(Date.now() < end, 'the match did not end in 3 minutes');
      await h.press(guest, i % 5 === 4 ? 'Space' : turns[i % 4], 40);
      await h.sleep(150);
    }
    // The page's game starts again after the match, which ended with status 0.
    assert.deepEqual((await h.state(guest)).onlineEnded, { mode: 'join', status: 0 });
    assert.equal(await host.exited, 0, host.lines.slice(-5).join(' | '));
    const watched = await h.until(watcher, (s) => s.onlineEnded !== null, 'the watcher\'s end', 30000);
    // A meeting server that relays one partner per host turns the watcher away while the
    // guest plays: the watcher's part waits for a relay that takes watchers too.
    const relayBusy = watched.onlineEnded.status !== 0 &&
      /already relays this host's match/.test(watched.told || '');

    const hostSaid = n.verifyIn(programs, hostDir.folder);
    assert.equal(hostSaid.status, 0, hostSaid.output);
    assert.match(hostSaid.output, /^replay ok: [1-9]\d* rounds?, Vilppu \d+, Sulo \d+\n$/);
    // A page's last.vlr verified natively: the same rounds, ended the same way.
    const verifyPage = async (who, page) => {
      const bytes = await h.storedFile(page, 'last.vlr');
      assert.ok(bytes, `the ${who} kept no last.vlr`);
      const folder = n.playerFolder();
      try {
        writeFileSync(join(folder.folder, 'last.vlr'), Buffer.from(bytes));
        const said = n.verifyIn(programs, folder.folder);
        const told = await page.$eval('#message', (el) => el.textContent);
        assert.equal(said.output, hostSaid.output, `${who} (the page said "${told}")`);
        assert.equal(said.status, 0, `${who}: ${said.output}`);
      } finally {
        folder.remove();
      }
    };
    await verifyPage('guest', guest);
    assert.deepEqual(guest.errors, []);
    await t.test('the page watcher saw the same match', async (w) => {
      if (relayBusy) {
        w.skip(`the watcher was turned away: ${watched.told}`);
        return;
      }
      assert.deepEqual(watched.onlineEnded, { mode: 'watch', status: 0 }, watched.told || '');
      await verifyPage('watcher', watcher);
      assert.deepEqual(watcher.errors, []);
    });
  } finally {
    await host?.stop();
    await meet.stop();
    hostDir.remove();
    await guestBrowser.close();
    await watchBrowser.close();
  }
});
