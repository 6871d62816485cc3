// The page player's input delay, press to its own screen, in Debian's chromium
// (headless), beside the desktop guest's:
//   - the page alone, two players on one page, Sulo steered by his keys (W X A D): what
//     the page itself adds (the worker, the frame to the page);
//   - the page as guest of a desktop host (tests/net_player) through the native meeting
//     server on loopback, steering Sulo with its arrows; and the same with the page's
//     WebSocket through a TCP proxy of this program that holds every chunk 50 ms each way
//     (100 ms more round trip);
//   - the desktop guest (net_player join) on loopback, and through the project's UDP relay
//     (tests/lossy_relay, 50 ms each way), as bench/net/measure_net.sh measures it.
// The page's figure is from the key's event to the first frame that reaches the page with
// Sulo's head gone the new way (the page draws it at its next animation frame); the
// desktop's from the key to the step that turns the worm. Only the loopback address is used.
//   node tests/web/measure_online.mjs   (after scripts/web.sh and the native test build)
//   VILPPU_MEASURE_RUNS=N               matches a way (3)
import * as h from './harness.mjs';
import * as n from './native.mjs';

const runs = Number(process.env.VILPPU_MEASURE_RUNS || 3);
const programs = n.nativePrograms();

// Follows Sulo's head in the frames the worker sends (before page.js sees them), and
// notes each key's time.
function tracker() {
  const sulo = [0xaa, 0x00, 0x00];  // colour 4, Sulo's body
  const track = (window.track = { presses: [], turns: [], dir: 0, head: null, movedAt: 0 });
  const red = new Uint8Array(640 * 480);
  window.addEventListener('keydown', (e) => {
    if (!e.repeat) track.presses.push({ code: e.code, t: e.timeStamp });
  }, true);
  const Real = window.Worker;
  window.Worker = function (url, options) {
    const w = new Real(url, options);
    w.addEventListener('message', (e) => {
      const m = e.data;
      if (!m || m.t !== 'frame') return;
      const t = performance.now();
      if (m.width !== 640 || m.height !== 480) {
        red.fill(0);
        track.head = null;
        track.dir = 0;
        return;
      }
      const fresh = [];
      for (const r of m.rects) {
        const px = new Uint8Array(r.px);
        for (let y = 0; y < r.h; ++y) {
          if (r.y + y < 11) continue;  // the status line
          for (let x = 0; x < r.w; ++x) {
            const i = (y * r.w + x) * 4, at = (r.y + y) * 640 + r.x + x;
            const is = px[i] === sulo[0] && px[i + 1] === sulo[1] && px[i + 2] === sulo[2];
            if (is && !red[at]) fresh.push(at);
            red[at] = is ? 1 : 0;
          }
        }
      }
      // A head moves a few pixels a frame; more is a painted disc or a new round.
      if (fresh.length === 0 || fresh.length > 8) {
        if (fresh.length > 8) {
          track.head = null;
          track.dir = 0;
        }
        return;
      }
      const last = fresh.reduce((best, at) => {
        if (!track.head) return at;
        const d = (p) => Math.abs((p % 640) - track.head[0]) + Math.abs(Math.floor(p / 640) - track.head[1]);
        return d(at) > d(best) ? at : best;
      }, fresh[0]);
      const head = [last % 640, Math.floor(last / 640)];
      if (track.head) {
        const dx = head[0] - track.head[0], dy = head[1] - track.head[1];
        // 1 down, 2 right, 3 left, 4 up, as the game numbers them.
        const dir = Math.abs(dx) > Math.abs(dy) ? (dx > 0 ? 2 : 3) : dy > 0 ? 1 : dy < 0 ? 4 : 0;
        if (dir && Math.abs(dx) + Math.abs(dy) <= 4) {
          if (dir !== track.dir) track.turns.push({ dir, t });
          track.dir = dir;
          track.movedAt = t;
        }
      }
      track.head = head;
    });
    return w;
  };
  window.Worker.prototype = Real.prototype;
}

// The key for each direction: the page's arrows (a guest's Sulo), or Sulo's own keys.
const arrows = { 1: 'ArrowDown', 2: 'ArrowRight', 3: 'ArrowLeft', 4: 'ArrowUp' };
const suloKeys = { 1: 'KeyX', 2: 'KeyD', 3: 'KeyA', 4: 'KeyW' };

// From the menu into a match: the marker to "Start the game!", then Enter.
async function startMatch(page) {
  const screen = await h.readScreen(page, 640, 400);
  let marker = 0, start = 0;
  for (let row = 1; row <= 25; ++row) {
    const text = h.textRow(screen, row);
    if (text.includes('==>')) marker = row;
    if (text.includes('Start the game')) start = row;
  }
  if (!marker || !start) return;
  for (let i = marker; i < start; ++i) await h.press(page, 'ArrowDown');
  await h.press(page, 'Enter');
}

// Presses turns across Sulo's way while he moves, until `done()`; the delay of each press
// that turned him, in ms. Elsewhere Space takes the game on (a round's end, the winner's
// picture); with `local`, the menu starts the next match.
async function steer(page, keys, done, { ms = 120000, local = false } = {}) {
  const delays = [];
  const end = Date.now() + ms;
  while (!(await done()) && Date.now() < end) {
    const t = await page.evaluate(() => ({ dir: window.track.dir, size: window.vilppu.size,
                                           still: performance.now() - window.track.movedAt }));
    // Only while he moves: a key in the pause before a round waits for its first step.
    if (t.size === '640x480' && t.dir && t.still > 100 && t.still < 1500) {
      await h.sleep(50);
      continue;
    }
    if (t.size !== '640x480' || !t.dir || t.still >= 1500) {
      if (local && t.size === '640x400') {
        await startMatch(page);
      } else {
        await h.press(page, 'Space');
      }
      await h.sleep(300);
      continue;
    }
    const across = t.dir <= 1 || t.dir === 4 ? [2, 3] : [1, 4];
    const dir = across[Math.floor(Math.random() * 2)];
    const before = await page.evaluate(() => window.track.presses.length);
    await h.press(page, keys[dir], 30);
    await h.sleep(400 + Math.random() * 300);
    const d = await page.evaluate((from, want) => {
      const p = window.track.presses[from];
      if (!p) return null;
      // The first turn after the press, before any other key: a press that came in the
      // pause before a round or at a crash turned nobody.
      const next = window.track.presses[from + 1];
      const turn = window.track.turns.find((x) => x.t >= p.t);
      return turn && turn.dir === want && (!next || turn.t < next.t) ? turn.t - p.t : null;
    }, before, dir);
    if (d !== null) delays.push(d);
  }
  return delays;
}

function stats(v) {
  if (!v.length) return 'none';
  const s = v.slice().sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.ceil(q * s.length) - 1)];
  return `median ${at(0.5).toFixed(1)} ms, 90th percentile ${at(0.9).toFixed(1)} ms, ` +
         `largest ${s[s.length - 1].toFixed(1)} ms (${s.length} presses)`;
}

const server = await h.startServer();
try {
  // The page alone: two players, Sulo by his keys.
  {
    const all = [];
    for (let r = 0; r < runs; ++r) {
      const browser = await h.launch();
      try {
        const page = await browser.newPage();
        await page.evaluateOnNewDocument(tracker);
        await page.setViewport({ width: 1600, height: 900 });
        await page.goto(server.url);
        await h.toMenu(page);
        const started = Date.now();
        all.push(...await steer(page, suloKeys, async () => Date.now() - started > 40000,
                                { local: true }));
      } finally {
        await browser.close();
      }
    }
    console.log(`the page alone, Sulo's keys: ${stats(all)}`);
  }
  if (!programs) {
    console.log('no native build (build-test with vilppu-meet, net_player, vilppu): the rest left out');
  } else {
    // The desktop guest, on loopback and through the relay.
    for (const [name, hold] of [['loopback', 0], ['100 ms round trip', 50]]) {
      const all = [];
      for (let r = 0; r < runs; ++r) {
        const hostDir = n.playerFolder(), guestDir = n.playerFolder();
        const host = n.run(programs.player, ['host', '0', hostDir.folder], { env: {} });
        let relay = null;
        try {
          const port = await host.line('port ');
          const code = await host.line('code ');
          let to = `127.0.0.1:${port}`;
          if (hold) {
            relay = n.run(`${programs.build}/tests/lossy_relay`, [port, String(hold), '0', '0', '7']);
            to = `127.0.0.1:${await relay.line('port ')}`;
          }
          const guest = n.run(programs.player, ['join', `${to}/${code}`, guestDir.folder]);
          await guest.exited;
          all.push(...guest.lines.filter((l) => l.startsWith('delay sulo ')).map((l) => Number(l.slice(11))));
        } finally {
          await host.stop();
          await relay?.stop();
          hostDir.remove();
          guestDir.remove();
        }
      }
      console.log(`the desktop guest, ${name}: ${stats(all)}`);
    }
    // The page as guest through the meeting server.
    const probe = await h.launch();
    const probePage = await h.openPage(probe, server.url);
    const online = await probePage.evaluate(() => typeof window.vilppuOnline?.start === 'function');
    await probe.close();
    if (!online) {
      console.log('the page as guest: online play is not in this build');
    } else {
      for (const [name, hold] of [['loopback', 0], ['100 ms round trip', 50]]) {
        const all = [];
        for (let r = 0; r < runs; ++r) {
          const meet = await n.startMeet(programs);
          const proxy = hold ? await n.delayProxy(meet.port, hold) : null;
          const hostDir = n.playerFolder();
          const host = n.startPlayer(programs, 'host', '0', hostDir.folder, meet.port,
                                     { NET_PLAYER_MENU_MS: '15000' });
          const browser = await h.launch();
          try {
            const page = await browser.newPage();
            await page.evaluateOnNewDocument(tracker);
            await page.setViewport({ width: 1600, height: 900 });
            await page.goto(server.url);
            const code = await host.line('code ');
            await h.toMenu(page);
            // The form's request, with the WebSocket through the proxy where there is one
            // (the server's own port stays the one its datagrams are tagged with).
            await page.evaluate((wsPort, meetPort, c) => window.vilppuOnline.start({
              server: `ws://127.0.0.1:${wsPort}`, mode: 'join', code: c, port: meetPort,
            }), proxy ? proxy.port : meet.port, meet.port, code);
            await h.until(page, (s) => s.online === 'join', 'the network run', 10000);
            all.push(...await steer(page, arrows, async () =>
              (await h.state(page)).onlineEnded !== null, { ms: 180000 }));
          } finally {
            await browser.close();
            await host.stop();
            proxy?.stop();
            await meet.stop();
            hostDir.remove();
          }
        }
        console.log(`the page as guest through the meeting server, ${name}: ${stats(all)}`);
      }
    }
  }
} finally {
  server.stop();
}
