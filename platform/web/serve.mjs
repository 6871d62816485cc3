// Serves the page's folder on 127.0.0.1 with the headers that give it cross-origin
// isolation (the worker shares memory with the page), compressed with gzip for a browser
// that takes it. Only the files directly in the folder are served.
//   node serve.mjs FOLDER [PORT]    (PORT 0 picks a free one; the address is printed)
import { createServer } from 'node:http';
import { readFile, readdir, stat } from 'node:fs/promises';
import { join, extname } from 'node:path';
import { gzipSync } from 'node:zlib';

const folder = process.argv[2] || '.';
const port = Number(process.argv[3] ?? 8080);
const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
};
const compressible = new Set(['.html', '.js', '.wasm', '.css']);
// Each file compressed once for as long as it stays the same.
const compressed = new Map();  // name -> { mtimeMs, size, body }

async function gzipped(name, body) {
  const s = await stat(join(folder, name));
  const known = compressed.get(name);
  if (known && known.mtimeMs === s.mtimeMs && known.size === s.size) return known.body;
  const gz = gzipSync(body, { level: 9 });
  compressed.set(name, { mtimeMs: s.mtimeMs, size: s.size, body: gz });
  return gz;
}

const server = createServer(async (req, res) => {
  const headers = {
    'Cross-Origin-Opener-Policy': 'same-origin',
    'Cross-Origin-Embedder-Policy': 'require-corp',
    'Cross-Origin-Resource-Policy': 'same-origin',
    'Cache-Control': 'no-cache',
  };
  try {
    const path = new URL(req.url, 'http://localhost').pathname;
    const name = path === '/' ? 'index.html' : decodeURIComponent(path.slice(1));
    // A plain file name of the folder, nothing else.
    const files = await readdir(folder, { withFileTypes: true });
    const file = files.find((f) => f.isFile() && f.name === name);
    if (!file || !types[extname(name)] || (req.method !== 'GET' && req.method !== 'HEAD')) {
      res.writeHead(404, { ...headers, 'Content-Type': 'text/plain' });
      res.end('not found\n');
      return;
    }
    let body = await readFile(join(folder, name));
    const extra = {};
    if (compressible.has(extname(name))) {
      extra.Vary = 'Accept-Encoding';
      if (/\bgzip\b/.test(req.headers['accept-encoding'] ?? '')) {
        body = await gzipped(name, body);
        extra['Content-Encoding'] = 'gzip';
      }
    }
    res.writeHead(200, { ...headers, ...extra, 'Content-Type': types[extname(name)],
                         'Content-Length': body.length });
    res.end(req.method === 'HEAD' ? undefined : body);
  } catch {
    res.writeHead(400, { ...headers, 'Content-Type': 'text/plain' });
    res.end('bad request\n');
  }
});

server.on('error', (e) => {
  const why = e.code === 'EADDRINUSE' ? 'is in use (PORT=... chooses another)'
            : e.code === 'EACCES' ? 'may not be used by this user' : `cannot be used: ${e.message}`;
  console.error(`serve: port ${port} on 127.0.0.1 ${why}`);
  process.exit(1);
});

server.listen(port, '127.0.0.1', () => {
  console.log(`http://127.0.0.1:${server.address().port}/`);
});
