// A stand-in for a meeting server's WebSocket way in, for the page's tests: a WebSocket
// server on loopback, written over node's http upgrade (node has no WebSocket server of
// its own), that records every message a page sends and answers as the test tells it.
// Each binary message is one datagram: the server port it is for (two bytes,
// little-endian), then the datagram.
import { createServer } from 'node:http';
import { createHash } from 'node:crypto';

const guid = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11';

// One connection: its offered subprotocols, its messages as they come, and ways to answer.
class Connection {
  constructor(socket, protocols) {
    this.socket = socket;
    this.protocols = protocols;
    this.messages = [];  // Buffer each, as the page sent it
    this.closed = false;
    this.waiters = [];
    this.pending = Buffer.alloc(0);
    socket.on('data', (chunk) => this.data(chunk));
    socket.on('close', () => {
      this.closed = true;
      this.wake();
    });
    socket.on('error', () => {});
  }

  data(chunk) {
    this.pending = Buffer.concat([this.pending, chunk]);
    for (;;) {
      const b = this.pending;
      if (b.length < 2) return;
      const opcode = b[0] & 0x0f;
      const masked = (b[1] & 0x80) !== 0;
      let length = b[1] & 0x7f, at = 2;
      if (length === 126) {
        if (b.length < 4) return;
        length = b.readUInt16BE(2);
        at = 4;
      } else if (length === 127) {
        if (b.length < 10) return;
        length = Number(b.readBigUInt64BE(2));
        at = 10;
      }
      const mask = masked ? b.subarray(at, at + 4) : null;
      if (masked) at += 4;
      if (b.length < at + length) return;
      const payload = Buffer.from(b.subarray(at, at + length));
      if (mask) for (let i = 0; i < payload.length; ++i) payload[i] ^= mask[i & 3];
      this.pending = b.subarray(at + length);
      if (opcode === 0x2) {
        this.messages.push(payload);
        this.wake();
      } else if (opcode === 0x8) {
        this.close();
        return;
      } else if (opcode === 0x9) {
        this.frame(0xa, payload);
      }
    }
  }

  wake() {
    const w = this.waiters;
    this.waiters = [];
    w.forEach((f) => f());
  }

  frame(opcode, payload) {
    if (this.closed) return;
    const head = payload.length < 126 ? Buffer.from([0x80 | opcode, payload.length])
      : Buffer.from([0x80 | opcode, 126, payload.length >> 8, payload.length & 0xff]);
    this.socket.write(Buffer.concat([head, payload]));
  }

  // Sends the datagram `bytes` as from the server's `port`.
  send(port, bytes) {
    const tag = Buffer.alloc(2);
    tag.writeUInt16LE(port);
    this.frame(0x2, Buffer.concat([tag, Buffer.from(bytes)]));
  }

  // The next message the page sends (the n-th of the connection), or null once it closed.
  async message(n, ms = 20000) {
    const end = Date.now() + ms;
    while (this.messages.length <= n) {
      if (this.closed) return null;
      if (Date.now() > end) throw new Error(`no message ${n} from the page in ${ms} ms`);
      await new Promise((resolve) => {
        this.waiters.push(resolve);
        setTimeout(resolve, 100);
      });
    }
    return this.messages[n];
  }

  close() {
    if (this.closed) return;
    this.frame(0x8, Buffer.from([0x03, 0xe8]));
    this.closed = true;
    this.socket.end();
  }
}

// Listens on 127.0.0.1 at a free port; `url` is its ws:// address. Connections come in
// order in `connections`.
export function startStandIn() {
  return new Promise((resolve) => {
    const connections = [];
    const waiters = [];
    const server = createServer((req, res) => {
      res.writeHead(426);
      res.end();
    });
    server.on('upgrade', (req, socket) => {
      const key = req.headers['sec-websocket-key'];
      const protocols = (req.headers['sec-websocket-protocol'] || '').split(',').map((p) => p.trim())
        .filter(Boolean);
      const accept = createHash('sha1').update(key + guid).digest('base64');
      const lines = ['HTTP/1.1 101 Switching Protocols', 'Upgrade: websocket', 'Connection: Upgrade',
        `Sec-WebSocket-Accept: ${accept}`];
      if (protocols.includes('vilppu-meet')) lines.push('Sec-WebSocket-Protocol: vilppu-meet');
      socket.write(lines.join('\r\n') + '\r\n\r\n');
      socket.setNoDelay(true);
      connections.push(new Connection(socket, protocols));
      waiters.splice(0).forEach((f) => f());
    });
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({
        url: `ws://127.0.0.1:${port}`,
        port,
        connections,
        // The n-th connection, once it has come.
        async connection(n = 0, ms = 20000) {
          const end = Date.now() + ms;
          while (connections.length <= n) {
            if (Date.now() > end) throw new Error(`no connection ${n} in ${ms} ms`);
            await new Promise((r) => {
              waiters.push(r);
              setTimeout(r, 100);
            });
          }
          return connections[n];
        },
        stop() {
          connections.forEach((c) => c.socket.destroy());
          server.close();
        },
      });
    });
  });
}
