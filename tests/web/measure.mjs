// Figures of the web page, measured in Debian's chromium (headless): the size of the
// page's files, the time from loading the page to its first screen, the game's step
// period against its delay setting, and the processor time of every process of the
// browser: a blank page, a bare canvas changing at every frame, the waiting menu and a
// round at delay 10, in turn in one browser, with Debian's defaults and with the GPU
// process switched off.
//   node tests/web/measure.mjs        (after scripts/web.sh)
//   VILPPU_MEASURE=cpu                the processor time alone
//   VILPPU_MEASURE_REPEATS=N          N turns of the four (3)
//   VILPPU_MEASURE_SILENT=1           the page without its audio context, for its share
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { join } from 'node:path';
import * as h from './harness.mjs';

const files = ['index.html', 'online.js', 'page.js', 'sw.js', 'vilppu.js', 'vilppu.wasm'].filter((f) =>
  existsSync(join(h.pageDir, f)));
let total = 0, totalGz = 0;
console.log('page files (bytes, and gzip -9 for comparison):');
for (const f of files) {
  const body = readFileSync(join(h.pageDir, f));
  const gz = gzipSync(body, { level: 9 }).length;
  total += body.length;
  totalGz += gz;
  console.log(`  ${f.padEnd(12)} ${String(body.length).padStart(8)} ${String(gz).padStart(8)}`);
}
console.log(`  ${'total'.padEnd(12)} ${String(total).padStart(8)} ${String(totalGz).padStart(8)}`);

const server = await h.startServer();
process.on('exit', () => server.stop());

const toMenu = h.toMenu;

// VILPPU_MEASURE=cpu measures the processor time alone.
const all = process.env.VILPPU_MEASURE !== 'cpu';

// Load to the first screen, from the start of the navigation, in a fresh browser each
// time (nothing cached) and then reloaded in the same browser (cached).
if (all) {
  const cold = [], warm = [];
  for (let i = 0; i < 5; ++i) {
    const browser = await h.launch();
    const page = await h.openPage(browser, server.url);
    cold.push((await h.until(page, (s) => s.firstFrameMs !== null, 'first screen')).firstFrameMs);
    await page.reload();
    warm.push((await h.until(page, (s) => s.firstFrameMs !== null, 'first screen')).firstFrameMs);
    await browser.close();
  }
  const median = (a) => a.slice().sort((x, y) => x - y)[Math.floor(a.length / 2)];
  console.log(`load to first screen (ms, 5 runs): new browser median ${median(cold).toFixed(0)} ` +
              `(${cold.map((v) => v.toFixed(0)).join(' ')}), reload median ${median(warm).toFixed(0)}`);
}

// The step period of one round at a delay setting, from the delays the program waited out.
async function stepPeriod(delayMs) {
  const browser = await h.launch();
  try {
    const page = await h.openPage(browser, server.url);
    await toMenu(page);
    for (let i = 0; i < 3; ++i) await h.press(page, 'ArrowDown');
    for (let d = 10; d !== delayMs; d += delayMs < 10 ? -1 : 1) {
      await h.press(page, delayMs < 10 ? 'ArrowLeft' : 'ArrowRight');
    }
    for (let i = 0; i < 5; ++i) await h.press(page, 'ArrowDown');
    await h.press(page, 'Enter');
    await h.until(page, (s) => s.size === '640x480', 'the play field');
    const samples = [];
    for (let i = 0; i < 1200; ++i) {
      await h.sleep(50);
      samples.push((await h.state(page)).delays);
      const n = samples.length;
      // The round has ended when the delays have stopped for 3 s after having run (the
      // pause after the first ten steps is shorter).
      if (n > 60 && samples[n - 1].count === samples[n - 61].count &&
          samples.some((s, k) => k > 0 && s.count - samples[k - 1].count > 3)) break;
    }
    if (process.env.VILPPU_MEASURE_DEBUG) console.log(JSON.stringify(samples.map((s) => s.count)));
    // From the first sample after the pause to the last one while the worms still moved.
    const running = samples.filter((s, k) => k > 0 && s.count - samples[k - 1].count > 3);
    const pause = running.findIndex((s, k) => k > 0 && s.lastMs - running[k - 1].lastMs > 1000);
    const a = running[Math.max(pause, 0)], b = running[running.length - 1];
    const period = (b.lastMs - a.lastMs) / (b.count - a.count);
    return { steps: b.count - a.count, period, ratio: period / delayMs,
             late: `${b.lateOver2Ms} delays ended over 2 ms late, the latest ${b.mostLateMs.toFixed(1)} ms` };
  } finally {
    await browser.close();
  }
}
for (const d of all ? [4, 10] : []) {
  const r = await stepPeriod(d);
  console.log(`step period at delay ${d} ms: ${r.period.toFixed(3)} ms over ${r.steps} steps, ` +
              `period / delay ${r.ratio.toFixed(3)} (${r.late})`);
}

// Processor time of every process of the browser over a window, as a share of one core.
function processTree(rootPid) {
  const parents = new Map();
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parents.set(Number(d), Number(fields[1]));
    } catch {
      // gone
    }
  }
  const tree = new Set([rootPid]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const [pid, ppid] of parents) {
      if (tree.has(ppid) && !tree.has(pid)) {
        tree.add(pid);
        grew = true;
      }
    }
  }
  return [...tree];
}
function cpuTicks(pids) {
  let sum = 0;
  for (const pid of pids) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      sum += Number(fields[11]) + Number(fields[12]);
    } catch {
      // gone
    }
  }
  return sum;
}
async function cpuShare(browser, seconds) {
  const pids = processTree(browser.process().pid);
  const t0 = cpuTicks(pids), w0 = Date.now();
  await h.sleep(seconds * 1000);
  const ticks = cpuTicks(pids) - t0, wall = (Date.now() - w0) / 1000;
  return (100 * ticks) / 100 / wall;  // clock ticks of 1/100 s
}
// Processor time of a round at delay 10 while the worms move: a window of 2.5 s from
// the first steps of a fresh match, with nothing asked of the page during it (a round
// that ends within the window is tried again).
async function playShare(browser, page) {
  for (let tries = 0; tries < 8; ++tries) {
    await page.goto(server.url);
    await toMenu(page);
    for (let i = 0; i < 8; ++i) await h.press(page, 'ArrowDown');
    await h.press(page, 'Enter');
    await h.until(page, (s) => s.size === '640x480', 'the play field');
    // The round's 2 s pause, then the first steps.
    const c0 = (await h.state(page)).delays.count;
    try {
      await h.until(page, (s) => s.delays.count > c0 + 30, 'the worms moving', 6000);
    } catch {
      continue;  // a worm crashed at once
    }
    const before = (await h.state(page)).delays.count;
    const share = await cpuShare(browser, 2.5);
    const after = (await h.state(page)).delays.count;
    await h.sleep(200);
    const later = (await h.state(page)).delays.count;
    // Moving throughout: about 100 steps a second, and still moving after the window.
    if (after - before > 200 && later > after + 5) return share;
  }
  return NaN;
}

// The least a picture changing at the display's rate costs in this browser: a page of
// the same size whose canvas changes 4 x 4 pixels at every animation frame.
async function bareCanvas(page) {
  await page.goto('about:blank');
  await page.evaluate(() => {
    document.body.style.margin = '0';
    document.body.innerHTML = '<canvas id="c" width="1280" height="960"></canvas>';
    const c = document.getElementById('c').getContext('2d', { alpha: false });
    let n = 0;
    const paint = () => {
      c.fillStyle = n++ % 2 ? '#f00' : '#0f0';
      c.fillRect(10, 10, 4, 4);
      requestAnimationFrame(paint);
    };
    requestAnimationFrame(paint);
  });
  await h.sleep(1000);
}

// The median of the figures that were had (a round that never moved long enough has none).
const median = (a) => {
  const v = a.filter((x) => !Number.isNaN(x)).sort((x, y) => x - y);
  return v.length ? v[Math.floor(v.length / 2)] : NaN;
};
const f1 = (v) => v.toFixed(1);

// In each browser set-up, in one browser, three times in turn: a blank page, the bare
// canvas, the waiting menu and a round.
const setups = [["Debian's defaults", { gpu: true }], ['--disable-gpu', {}]];
const repeats = Number(process.env.VILPPU_MEASURE_REPEATS || 3);
console.log('processor time, all of the browser\'s processes, % of a core; in each set-up one ' +
            'browser, the four in turn, ' + repeats + ' times:');
for (const [name, options] of setups) {
  const browser = await h.launch(options);
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 960 });
  // The page without sound, to tell the audio context's share.
  if (process.env.VILPPU_MEASURE_SILENT) {
    await page.evaluateOnNewDocument(() => {
      delete window.AudioContext;
      window.AudioContext = undefined;
    });
  }
  const figures = { blank: [], canvas: [], menu: [], play: [] };
  for (let r = 0; r < repeats; ++r) {
    await page.goto('about:blank');
    await h.sleep(1000);
    figures.blank.push(await cpuShare(browser, 5));
    await bareCanvas(page);
    figures.canvas.push(await cpuShare(browser, 5));
    await page.goto(server.url);
    await toMenu(page);
    // The audio context rests soon after the last tone or key.
    await h.sleep(2000);
    figures.menu.push(await cpuShare(browser, 5));
    figures.play.push(await playShare(browser, page));
  }
  await browser.close();
  const m = Object.fromEntries(Object.entries(figures).map(([k, v]) => [k, median(v)]));
  const list = (k) => figures[k].map(f1).join(' ');
  console.log(`  ${name}: blank page ${list('blank')} (5 s), bare canvas ${list('canvas')} (5 s), ` +
              `waiting menu ${list('menu')} (5 s), a round at delay 10 ${list('play')} (2.5 s ` +
              `while the worms move)`);
  console.log(`    medians: blank ${f1(m.blank)}, bare canvas ${f1(m.canvas)}, menu ${f1(m.menu)}, ` +
              `round ${f1(m.play)}: the round ${f1(m.play - m.canvas)} above the bare canvas ` +
              `(goal at most 2), the menu ${f1(m.menu - m.blank)} above the blank page`);
}
server.stop();
