// Serves the page's folder on 127.0.0.1 with the headers that give it cross-origin
// isolation (the worker shares memory with the page). Only the files directly in the
// folder are served.
//   node serve.mjs FOLDER [PORT]    (PORT 0 picks a free one; the address is printed)
import { createServer } from 'node:http';
import { readFile, readdir } from 'node:fs/promises';
import { join, extname } from 'node:path';

const folder = process.argv[2] || '.';
const port = Number(process.argv[3] ?? 8080);
const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
};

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
    const body = await readFile(join(folder, name));
    res.writeHead(200, { ...headers, 'Content-Type': types[extname(name)],
                         'Content-Length': body.length });
    res.end(req.method === 'HEAD' ? undefined : body);
  } catch {
    res.writeHead(400, { ...headers, 'Content-Type': 'text/plain' });
    res.end('bad request\n');
  }
});

server.listen(port, '127.0.0.1', () => {
  console.log(`http://127.0.0.1:${server.address().port}/`);
});
