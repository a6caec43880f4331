// A test-only HTTPS and WebSocket server for the web view's pages: serves demo/Web under the
// names the panel serves it by, with the panel's Content-Security-Policy, answers sign-ins as
// the test sets them, and lets the test send messages to the page and read what it sends.
// It listens on the loopback only, on a free port, with a certificate made for the run.

import {execFileSync} from 'node:child_process';
import {mkdtempSync, readFileSync} from 'node:fs';
import https from 'node:https';
import {tmpdir} from 'node:os';
import path from 'node:path';
import {WebSocketServer} from 'ws';

export const CSP = "default-src 'self'; img-src 'self' data:; connect-src 'self'; " +
    "frame-ancestors 'none'; base-uri 'none'; form-action 'self'";

const types = {'.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8'};

// A self-signed certificate for 127.0.0.1, made with the openssl program.
function certificate() {
  const dir = mkdtempSync(path.join(tmpdir(), 'xt-web-test-'));
  const key = path.join(dir, 'key.pem');
  const cert = path.join(dir, 'cert.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256',
    '-nodes', '-keyout', key, '-out', cert, '-days', '1', '-subj', '/CN=127.0.0.1',
    '-addext', 'subjectAltName=IP:127.0.0.1'], {stdio: 'ignore'});
  return {key: readFileSync(key), cert: readFileSync(cert)};
}

// webDir: the pages; pictureDir: <id>.png files; signIn(body) -> {status, body}.
export async function startServer({webDir, pictureDir, signIn}) {
  const received = [];  // what pages sent over the WebSocket, in order
  const waiting = [];
  const sockets = new Set();
  const posts = [];  // bodies of POST /signin
  const paths = [];  // the path of each WebSocket, in order
  const pictures = [];  // the paths of the pictures asked for

  function send(res, status, type, body, extra = {}) {
    res.writeHead(status, {'Content-Type': type, 'Content-Security-Policy': CSP,
      'X-Content-Type-Options': 'nosniff', 'Referrer-Policy': 'no-referrer',
      'Cache-Control': 'no-store', ...extra});
    res.end(body);
  }

  function file(res, name) {
    send(res, 200, types[path.extname(name)], readFileSync(path.join(webDir, name)));
  }

  const server = https.createServer(certificate(), (req, res) => {
    const url = new URL(req.url, 'https://127.0.0.1');
    // The screen with control at /, the one to watch only at /view.
    if (req.method === 'GET' && (url.pathname === '/' || url.pathname === '/view')) {
      return file(res, 'screen.html');
    }
    if (req.method === 'GET' && url.pathname === '/signin.html') return file(res, 'signin.html');
    const stat = /^\/static\/(signin\.js|screen\.js|screen\.css)$/.exec(url.pathname);
    if (req.method === 'GET' && stat) return file(res, stat[1]);
    const pic = /^(?:\/view)?\/picture\/([0-9a-zA-Z-]+)\.png$/.exec(url.pathname);
    if (pic) pictures.push(url.pathname);
    if (req.method === 'GET' && pic) {
      try {
        return send(res, 200, 'image/png', readFileSync(path.join(pictureDir, `${pic[1]}.png`)));
      } catch (e) {
        return send(res, 404, 'text/plain', 'no such picture');
      }
    }
    if (req.method === 'POST' && url.pathname === '/signin') {
      let body = '';
      req.on('data', (d) => { body += d; });
      req.on('end', () => {
        let parsed = null;
        try {
          parsed = JSON.parse(body);
        } catch (e) {
          parsed = null;
        }
        posts.push({body: parsed, origin: req.headers.origin});
        const answer = signIn(parsed);
        send(res, answer.status, 'application/json', JSON.stringify(answer.body));
      });
      return undefined;
    }
    if (req.method === 'POST' && url.pathname === '/signout') return send(res, 200, 'text/plain', '');
    return send(res, 404, 'text/plain', 'not found');
  });

  const wss = new WebSocketServer({server, maxPayload: 64 * 1024,
    verifyClient: ({req}) => req.url === '/ws' || req.url === '/view/ws'});
  wss.on('connection', (socket, req) => {
    paths.push(req.url);
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
    socket.on('message', (data) => {
      received.push(JSON.parse(String(data)));
      while (waiting.length) waiting.shift()();
    });
    if (server.onConnection) server.onConnection(socket);
  });

  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const {port} = server.address();
  return {
    url: `https://127.0.0.1:${port}`,
    received,
    posts,
    paths,
    pictures,
    // Sends `message` to every connected page.
    broadcast(message) {
      for (const s of sockets) s.send(JSON.stringify(message));
    },
    connected: () => sockets.size,
    onConnection(handler) { server.onConnection = handler; },
    // Resolves with the first received message after index `from` that `match` accepts.
    async next(match, from = 0, timeoutMs = 10000) {
      const until = Date.now() + timeoutMs;
      for (;;) {
        const found = received.slice(from).find(match);
        if (found) return found;
        if (Date.now() > until) throw new Error('the page sent no such message');
        await new Promise((resolve) => {
          waiting.push(resolve);
          setTimeout(resolve, 200);
        });
      }
    },
    close() {
      for (const s of sockets) s.terminate();
      wss.close();
      server.close();
    },
  };
}
