// The page's way to a meeting server: its WebSocket, against a stand-in server on
// loopback. Every datagram the program sends arrives as one message tagged with the
// server's port, the server's answers come back in as datagrams, and a connection that
// cannot be made or that ends is told in one line.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import * as h from './harness.mjs';
import { startStandIn } from './ws_standin.mjs';

let server, meet;
before(async () => {
  server = await h.startServer();
  meet = await startStandIn();
});
after(() => {
  server?.stop();
  meet?.stop();
});

async function withPage(body) {
  const browser = await h.launch();
  try {
    const page = await h.openPage(browser, server.url);
    await h.until(page, (s) => s.frames > 0, 'the game');
    await body(page);
    assert.deepEqual(page.errors, [], 'errors in the page');
  } finally {
    await browser.close();
  }
}

// The meeting datagrams: 'V' 'M', the wire's version and the type.
const types = { salt_ask: 1, salt: 2, enrol: 3, enrolled: 4, lookup: 5, refused: 10 };

function datagram(message) {
  return { port: message.readUInt16LE(0), bytes: message.subarray(2) };
}

// The first datagram of `type` the page sends from its n-th message on (a question is asked
// again until it is answered).
async function first(c, type, n = 0, ms = 30000) {
  for (;; ++n) {
    const m = await c.message(n, ms);
    if (m === null) throw new Error(`the connection closed before a datagram of type ${type}`);
    const d = datagram(m);
    if (d.bytes[3] === type) return d;
  }
}

function expectMeet(d, type) {
  assert.equal(d.bytes.subarray(0, 2).toString('latin1'), 'VM');
  assert.equal(d.bytes[3], type, `datagram type ${d.bytes[3]}, not ${type}`);
}

// The server's salt: epoch, salt, next salt, seconds to the next, cookie.
function saltAnswer(version, cookie) {
  const b = Buffer.alloc(4 + 4 + 16 + 16 + 2 + 8);
  b.write('VM', 0, 'latin1');
  b[2] = version;
  b[3] = types.salt;
  b.writeUInt32LE(Math.floor(Date.now() / 3600000), 4);
  for (let i = 0; i < 32; ++i) b[8 + i] = i * 7 + 1;
  b.writeUInt16LE(1800, 40);
  cookie.copy(b, 42);
  return b;
}

// Enrolled, with the public address a page has: 0.0.0.0:0.
function enrolled(version, epoch) {
  const b = Buffer.alloc(4 + 4 + 2 + 6);
  b.write('VM', 0, 'latin1');
  b[2] = version;
  b[3] = types.enrolled;
  b.writeUInt32LE(epoch, 4);
  b.writeUInt16LE(60, 8);
  return b;
}

function refused(version, reason, about) {
  return Buffer.from([0x56, 0x4d, version, types.refused, reason, about, 0, 0]);
}

const start = (page, options) => page.evaluate((o) => window.vilppuOnline.start(o), options);

test('a page guest asks the meeting server through the WebSocket, and hears its refusal', async () => {
  await withPage(async (page) => {
    const before = meet.connections.length;
    await start(page, { server: meet.url, mode: 'join', code: 'ABCD-EFGH', port: 7475 });
    const c = await meet.connection(before);
    assert.deepEqual(c.protocols, ['vilppu-meet']);
    // The first datagram is the question for the salt, to the server's main port.
    const ask = datagram(await c.message(0));
    assert.equal(ask.port, 7475);
    expectMeet(ask, types.salt_ask);
    assert.equal(ask.bytes.length, 64);
    const version = ask.bytes[2];
    const cookie = Buffer.from([1, 2, 3, 4, 5, 6, 7, 8]);
    c.send(7475, saltAnswer(version, cookie));
    // The guest stretches the code with the salt and looks the name up, with the cookie.
    const lookup = await first(c, types.lookup);
    assert.equal(lookup.port, 7475);
    expectMeet(lookup, types.lookup);
    assert.deepEqual(lookup.bytes.subarray(4, 12), cookie);
    c.send(7475, refused(version, 1, types.lookup));
    // The program's line goes to the page and stays on view as the game starts again.
    const s = await h.until(page, (v) => v.told !== null && v.online === null, 'the refusal');
    const line = 'the meeting server is full: try again later, or give the host\'s address';
    assert.equal(s.told, line);
    await h.until(page, (v) => v.frames > s.frames, 'the game again');
    assert.equal(await page.$eval('#message', (m) => m.textContent), line);
  });
});

test('a page host enrols at the meeting server with the salt\'s cookie', async () => {
  await withPage(async (page) => {
    const before = meet.connections.length;
    await start(page, { server: meet.url, mode: 'host', port: 7475 });
    const c = await meet.connection(before);
    const ask = datagram(await c.message(0));
    expectMeet(ask, types.salt_ask);
    const cookie = Buffer.from([9, 8, 7, 6, 5, 4, 3, 2]);
    c.send(7475, saltAnswer(ask.bytes[2], cookie));
    const enrol = await first(c, types.enrol);
    assert.equal(enrol.port, 7475);
    expectMeet(enrol, types.enrol);
    assert.deepEqual(enrol.bytes.subarray(4, 12), cookie);
    // No local addresses: a page has none anyone could reach.
    assert.equal(enrol.bytes[4 + 8 + 4 + 32 + 16], 0);
    c.send(7475, enrolled(ask.bytes[2], enrol.bytes.readUInt32LE(12)));
    assert.equal((await h.state(page)).online, 'host');
    // The menu's bar names the code, and no port or address of the page's.
    await h.toMenu(page);
    let bar = '';
    for (let i = 0; i < 40 && !/code/.test(bar); ++i, await h.sleep(100)) {
      bar = h.textRow(await h.readScreen(page, 640, 400), 25);
    }
    assert.match(bar, /^ Waiting for a partner - code [A-Z]{4}-[A-Z]{4} *$/);
    // The server goes away: the page says so, and the game starts again.
    c.close();
    const s = await h.until(page, (v) => v.online === null && v.frames > 0, 'the game again');
    assert.equal(await page.$eval('#message', (m) => m.textContent),
      'The meeting server closed the connection.');
    assert.equal(s.socket, 'closed');
  });
});

test('a meeting server that cannot be reached is told in one line, and the game goes on', async () => {
  await withPage(async (page) => {
    // A port with nobody listening: the stand-in's, once it has stopped listening.
    const gone = await startStandIn();
    gone.stop();
    await start(page, { server: gone.url, mode: 'join', code: 'ABCD-EFGH', port: 7475 });
    await h.until(page, (v) => v.socket === 'closed' && v.online === null, 'the refusal');
    assert.equal(await page.$eval('#message', (m) => m.textContent),
      `The meeting server ${gone.url} could not be reached.`);
    await h.until(page, (v) => v.frames > 0 && v.exitStatus === null, 'the game');
  });
});
