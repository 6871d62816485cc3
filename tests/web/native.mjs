// The native pieces of the online tests and measurements: the meeting server vilppu-meet,
// a scripted desktop player (tests/net/player/net_player) and the window's program for
// --verify, all from the native test build (VILPPU_NATIVE_BUILD, else build-test or
// build), on the loopback address only; and a TCP proxy that holds every chunk a while,
// for a slower WebSocket.
import { spawn, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer, connect } from 'node:net';
import { createSocket } from 'node:dgram';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { root, dataDir } from './harness.mjs';

// The native build's programs, or null when one of them is not there (with the reason).
export function nativePrograms() {
  const builds = [process.env.VILPPU_NATIVE_BUILD, join(root, 'build-test'), join(root, 'build')];
  for (const build of builds) {
    if (!build) continue;
    const p = {
      build,
      meet: join(build, 'tools/vilppu-meet/vilppu-meet'),
      player: join(build, 'tests/net_player'),
      game: join(build, 'app/vilppu'),
    };
    if ([p.meet, p.player, p.game].every((f) => existsSync(f))) return p;
  }
  return null;
}

// A port free on the loopback address for both UDP and TCP (the meeting server takes
// both).
export async function freePort() {
  for (;;) {
    const udp = createSocket('udp4');
    const port = await new Promise((resolve, reject) => {
      udp.once('error', reject);
      udp.bind(0, '127.0.0.1', () => resolve(udp.address().port));
    });
    const tcpFree = await new Promise((resolve) => {
      const s = createServer();
      s.once('error', () => resolve(false));
      s.listen(port, '127.0.0.1', () => s.close(() => resolve(true)));
    });
    udp.close();
    if (tcpFree) return port;
  }
}

// A program whose output is read line by line as it comes; stop() ends it (by its pid).
export function run(exe, args, { env = {}, cwd } = {}) {
  const child = spawn(exe, args, {
    cwd, env: { ...process.env, SDL_VIDEODRIVER: 'dummy', SDL_AUDIODRIVER: 'dummy', ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const lines = [];
  const waiters = [];
  let rest = '', errors = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (text) => {
    rest += text;
    for (let nl; (nl = rest.indexOf('\n')) >= 0;) {
      lines.push(rest.slice(0, nl));
      rest = rest.slice(nl + 1);
    }
    for (const w of waiters.splice(0)) w();
  });
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (text) => {
    errors += text;
  });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => {
    for (const w of waiters.splice(0)) w();
    resolve(code ?? signal);
  }));
  let status;
  exited.then((s) => {
    status = s;
  });
  return {
    lines,
    errors: () => errors,
    exited,
    // The rest of the first line that begins with prefix, within ms.
    async line(prefix, ms = 10000) {
      const end = Date.now() + ms;
      for (;;) {
        const l = lines.find((x) => x.startsWith(prefix));
        if (l !== undefined) return l.slice(prefix.length);
        if (status !== undefined || Date.now() > end) {
          throw new Error(`${exe} said no "${prefix}" line (${status === undefined ? 'timed out' :
            `ended with ${status}`}): ${lines.slice(-5).join(' | ')} ${errors.slice(-300)}`);
        }
        await new Promise((r) => {
          waiters.push(r);
          setTimeout(r, Math.max(1, Math.min(200, end - Date.now())));
        });
      }
    },
    stop() {
      if (status === undefined) child.kill('SIGTERM');
      return exited;
    },
  };
}

// Whether something takes TCP connections at 127.0.0.1:port.
function takesTcp(port) {
  return new Promise((resolve) => {
    const s = connect(port, '127.0.0.1');
    s.once('connect', () => {
      s.destroy();
      resolve(true);
    });
    s.once('error', () => resolve(false));
  });
}

// The meeting server on a free loopback port, once it answers there; `websocket` tells
// whether it takes pages too (on the same port number over TCP).
export async function startMeet(programs) {
  const port = await freePort();
  const meet = run(programs.meet, ['--port', String(port)]);
  // It is up when its UDP port is taken.
  for (let i = 0; i < 100; ++i) {
    const probe = createSocket('udp4');
    const taken = await new Promise((resolve) => {
      probe.once('error', () => resolve(true));
      probe.bind(port, '127.0.0.1', () => resolve(false));
    });
    probe.close();
    if (taken) {
      // Its TCP port may open a moment after the UDP one.
      let websocket = false;
      for (let k = 0; k < 10 && !(websocket = await takesTcp(port)); ++k) {
        await new Promise((r) => setTimeout(r, 50));
      }
      return { port, meet, websocket, stop: () => meet.stop() };
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  await meet.stop();
  throw new Error(`vilppu-meet did not take port ${port}: ${meet.errors()}`);
}

// A folder of its own with the page's data files (both sides of a match need the same).
export function playerFolder() {
  const folder = mkdtempSync(join(tmpdir(), 'vilppu-online-'));
  for (const f of ['vilppu.dat', 'tarina.dat']) {
    if (existsSync(join(dataDir, f))) copyFileSync(join(dataDir, f), join(folder, f));
  }
  return { folder, remove: () => rmSync(folder, { recursive: true, force: true }) };
}

// A scripted desktop player (net_player ROLE ...) through the meeting server at port.
export function startPlayer(programs, role, address, folder, meetPort, env = {}) {
  return run(programs.player, [role, address, folder],
             { env: { VILPPU_MEET: `127.0.0.1:${meetPort}`, ...env } });
}

// `vilppu --verify last.vlr` in the folder the match was played in.
export function verifyIn(programs, folder, file = 'last.vlr') {
  const r = spawnSync(programs.game, ['--verify', file], {
    cwd: folder, encoding: 'utf8', timeout: 60000,
    env: { ...process.env, SDL_VIDEODRIVER: 'dummy', SDL_AUDIODRIVER: 'dummy' },
  });
  return { status: r.status, output: `${r.stdout}${r.stderr}` };
}

// A TCP proxy on a free loopback port in front of target: every chunk is held holdMs each
// way before it goes on (in order), so that a WebSocket through it has a round trip
// 2 x holdMs longer.
export function delayProxy(target, holdMs) {
  const sockets = new Set();
  const server = createServer((inbound) => {
    const outbound = connect(target, '127.0.0.1');
    for (const s of [inbound, outbound]) {
      sockets.add(s);
      s.setNoDelay(true);
      s.on('error', () => {});
      s.on('close', () => {
        sockets.delete(s);
        inbound.destroy();
        outbound.destroy();
      });
    }
    const hold = (from, to) => from.on('data', (chunk) => {
      setTimeout(() => {
        if (!to.destroyed) to.write(chunk);
      }, holdMs);
    });
    hold(inbound, outbound);
    hold(outbound, inbound);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({
      port: server.address().port,
      stop: () => {
        for (const s of sockets) s.destroy();
        server.close();
      },
    }));
  });
}
