// The web view end to end: a real panel (xtavolin-panel --no-window --web) on a copy of the
// demo installation with two users, and Debian's chromium signing in. The screen it draws is
// compared with the panel's own screenshot; the operator in control enters and saves a value,
// found in Parameter/Program.ini and in the audit log with the user and the browser's address;
// a second browser sees the change live and cannot act; the same screen at /view to watch only;
// a wrong password and the lockout are told on the sign-in page. Refused: a browser without a session, a page of another origin
// opening the panel's WebSocket, plain HTTP; a session idle too long ends its view. A touch at
// the panel's own window (at a real X server, Xvfb, driven with xdotool) takes control back
// from the browser.

import assert from 'node:assert/strict';
import {execFileSync, spawn, spawnSync} from 'node:child_process';
import {cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import {tmpdir} from 'node:os';
import path from 'node:path';
import {after, before, test} from 'node:test';
import puppeteer from 'puppeteer-core';

const build = process.env.XT_BUILD_DIR;
const bin = (name) => path.join(build, 'bin', name);
const work = mkdtempSync(path.join(tmpdir(), 'xt-web-panel-'));
const install = path.join(work, 'demo');
const users = {anna: {password: 'anna-at-the-line-1', level: 5},
  bob: {password: 'bob-views-only-2', level: 1}};

let panel;
let url;
let browser;
let panelPicture;  // the panel's own screenshot of the screen as it starts, base64 PNG

function addUser(name) {
  execFileSync(bin('xtavolin-users'),
      ['--install', install, '--password-stdin', 'add', name, '--level', String(users[name].level)],
      {input: `${users[name].password}\n`, stdio: ['pipe', 'ignore', 'inherit']});
}

// Starts a panel on installation `dir`, window-less unless `display` (an X display) is given;
// resolves with the process and the address it serves on.
function startPanelAt(dir, display) {
  const env = {...process.env, QT_QPA_PLATFORM: 'offscreen'};
  if (display) {
    env.DISPLAY = display;
    for (const name of ['QT_QPA_PLATFORM', 'WAYLAND_DISPLAY', 'XDG_RUNTIME_DIR']) delete env[name];
  }
  const proc = spawn(bin('xtavolin-panel'), ['--install', dir, '--resolution', '1280',
    ...(display ? [] : ['--no-window']), '--web', '127.0.0.1:0'], {env,
    stdio: ['ignore', 'pipe', 'inherit']});
  return new Promise((resolve, reject) => {
    let out = '';
    proc.stdout.on('data', (d) => {
      out += d;
      const m = /web: listening on (https:\/\/127\.0\.0\.1:\d+)\//.exec(out);
      if (m) resolve({proc, address: m[1]});
    });
    proc.on('exit', (code) => reject(new Error(`the panel ended (${code}): ${out}`)));
  });
}

// Starts the panel and resolves with the address it serves on.
async function startPanel() {
  const started = await startPanelAt(install);
  panel = started.proc;
  return started.address;
}

before(async () => {
  // The demo's sources and the one file the build makes: other tests may change build/demo.
  cpSync(path.join(process.env.XT_SOURCE_DIR, 'demo'), install, {recursive: true});
  cpSync(path.join(build, 'demo', 'Tavolin', 'Tavolin.mdb'),
      path.join(install, 'Tavolin', 'Tavolin.mdb'));
  addUser('anna');
  addUser('bob');
  // The panel's own picture of the same screen, from a copy of the same installation.
  const shot = path.join(work, 'panel.png');
  const other = path.join(work, 'shot');
  cpSync(install, other, {recursive: true});
  execFileSync(bin('xtavolin-panel'), ['--install', other, '--resolution', '1280',
    '--screenshot', shot], {env: {...process.env, QT_QPA_PLATFORM: 'offscreen'}, stdio: 'ignore'});
  panelPicture = readFileSync(shot).toString('base64');
  url = await startPanel();
  browser = await puppeteer.launch({
    executablePath: process.env.XT_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    // As root Chromium needs no sandbox; the panel's certificate is made at its first start.
    args: ['--no-sandbox', '--ignore-certificate-errors', '--disable-gpu'],
  });
});

after(async () => {
  if (browser) await browser.close();
  if (panel) panel.kill('SIGTERM');
  rmSync(work, {recursive: true, force: true});
});

// A page in a browser context of its own (its own cookies), whose WebSocket messages are kept.
async function newViewer() {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.setViewport({width: 1400, height: 1150});
  const cdp = await page.createCDPSession();
  await cdp.send('Network.enable');
  page.xtReceived = [];
  cdp.on('Network.webSocketFrameReceived', (e) => {
    try {
      page.xtReceived.push(JSON.parse(e.response.payloadData));
    } catch (err) {
      // not JSON: nothing the page would take either
    }
  });
  await page.goto(`${url}/`, {waitUntil: 'load'});
  return page;
}

async function signIn(page, name, password) {
  await page.$eval('#user', (e) => { e.value = ''; });
  await page.$eval('#password', (e) => { e.value = ''; });
  await page.type('#user', name);
  await page.type('#password', password);
  await page.click('#submit');
}

async function signedIn(name) {
  const page = await newViewer();
  await Promise.all([page.waitForNavigation(), signIn(page, name, users[name].password)]);
  assert.equal(await page.$('#message'), null,
      await page.$eval('#message', (e) => e.textContent).catch(() => ''));
  await page.waitForSelector('#screen');
  await page.waitForFunction(() => window.xtDrawn && window.xtDrawn.count > 0);
  await page.waitForNetworkIdle({idleTime: 300});
  return page;
}

// The last state message, and the elements the page holds now (frame plus changes).
function lastState(page) {
  return page.xtReceived.filter((m) => m.type === 'state').at(-1);
}
function elementsOf(page) {
  const byId = new Map();
  let order = [];
  for (const m of page.xtReceived) {
    if (m.type === 'frame') {
      byId.clear();
      order = m.elements.map((e) => e.id);
      for (const e of m.elements) byId.set(e.id, e);
    } else if (m.type === 'changes') {
      for (const id of m.removed) byId.delete(id);
      order = order.filter((id) => byId.has(id));
      for (const e of m.elements) {
        if (!byId.has(e.id)) order.push(e.id);
        byId.set(e.id, e);
      }
      if (m.order) order = m.order;
    }
  }
  return order.map((id) => byId.get(id)).filter((e) => e);
}
function textsOf(element) {
  return element ? element.ops.filter((op) => op[0] === 'text').map((op) => op[5]) : [];
}

// Clicks the middle of element `id` as the page shows it (scaled to the window).
async function touch(page, id) {
  const e = elementsOf(page).find((x) => x.id === id);
  assert.ok(e, `the screen shows ${id}`);
  const frame = page.xtReceived.find((m) => m.type === 'frame');
  const box = await (await page.$('#screen')).boundingBox();
  await page.mouse.click(box.x + (e.x + e.w / 2) * box.width / frame.width,
      box.y + (e.y + e.h / 2) * box.height / frame.height);
}

test('the operator in control enters and saves a value; a second browser sees it and cannot act',
    async () => {
      const anna = await signedIn('anna');
      // The screen as the panel paints it (fonts differ: pixels with a tolerance).
      const alike = await anna.evaluate(async (b64) => {
        const img = new Image();
        img.src = `data:image/png;base64,${b64}`;
        await img.decode();
        const c = document.getElementById('screen');
        const ref = document.createElement('canvas');
        ref.width = c.width;
        ref.height = c.height;
        ref.getContext('2d').drawImage(img, 0, 0);
        const a = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        const b = ref.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        let same = 0;
        for (let i = 0; i < a.length; i += 4)
          same += Math.abs(a[i] - b[i]) <= 48 && Math.abs(a[i + 1] - b[i + 1]) <= 48 &&
              Math.abs(a[i + 2] - b[i + 2]) <= 48;
        return {size: [c.width, c.height, img.width, img.height], share: same / (a.length / 4)};
      }, panelPicture);
      assert.deepEqual(alike.size.slice(0, 2), alike.size.slice(2), 'the panel\'s size');
      assert.ok(alike.share > 0.95, `only ${alike.share} of the pixels like the panel's`);
      assert.ok(textsOf(elementsOf(anna).find((e) => e.id === 'Sollwert(17)')).length > 0);

      const bob = await signedIn('bob');
      assert.equal(lastState(bob).you.inControl, false);

      await anna.click('#take');
      await anna.waitForFunction(() => !document.getElementById('giveBack').hidden);
      await bob.waitForFunction(
          () => document.getElementById('controller').textContent.includes('anna'));
      assert.match(await bob.$eval('#controller', (e) => e.textContent),
          /In control: anna from 127\.0\.0\.1/);

      await touch(anna, 'Sollwert(17)');
      for (const key of ['1', '5', '0', 'Enter']) await anna.keyboard.press(key);
      // Bob's view follows: the field shows 150 there too.
      const until = Date.now() + 10000;
      while (!textsOf(elementsOf(bob).find((e) => e.id === 'Sollwert(17)')).includes('150')) {
        assert.ok(Date.now() < until, 'the second browser sees the new value');
        await new Promise((r) => setTimeout(r, 100));
      }

      // Bob cannot act: his page sends nothing, and the server refuses his asking for control.
      const bobSent = bob.xtReceived.length;
      await touch(bob, 'Sollwert(16)');
      await bob.waitForFunction(
          () => document.getElementById('error').textContent.includes('take control'));
      await bob.click('#take').catch(() => {});
      await new Promise((r) => setTimeout(r, 500));
      assert.equal(lastState(bob).you.inControl, false);
      assert.ok(!bob.xtReceived.slice(bobSent).some((m) => m.type === 'state' && m.you.inControl));

      await anna.keyboard.press('F10');  // save
      const file = path.join(install, 'Parameter', 'Program.ini');
      const log = path.join(install, 'Parameter', 'Program.log');
      const saved = Date.now() + 10000;
      for (;;) {
        const ini = readFileSync(file, 'latin1');
        const m = /\[Machine2\][^[]*SpeedFactor=(\d+)/.exec(ini);
        if (m && m[1] === '150') break;
        assert.ok(Date.now() < saved, 'the value reaches Parameter/Program.ini');
        await new Promise((r) => setTimeout(r, 100));
      }
      // The audit lines of a save follow its file.
      const auditLine = () => readFileSync(log, 'utf8').split('\n').flatMap((l) => {
        try {
          return [JSON.parse(l)];
        } catch (e) {
          return [];
        }
      }).find((a) => a.event === 'value' && Number(a.new) === 150);
      let line;
      while (!(line = auditLine())) {
        assert.ok(Date.now() < saved, 'the audit log has the change');
        await new Promise((r) => setTimeout(r, 100));
      }
      assert.equal(line.user, 'anna');
      assert.equal(line.from, '127.0.0.1');
      await anna.browserContext().close();
      await bob.browserContext().close();
    });

test('a signed-in browser watches the same screen at /view: pictures only, every input refused',
    async () => {
      const anna = await signedIn('anna');
      const atRoot = elementsOf(anna).map((e) => e.id);
      const from = anna.xtReceived.length;
      await anna.goto(`${url}/view`, {waitUntil: 'load'});
      await anna.waitForFunction(() => window.xtDrawn && window.xtDrawn.count > 0);
      await anna.waitForNetworkIdle({idleTime: 300});
      const got = anna.xtReceived.slice(from);
      assert.deepEqual([...new Set(got.map((m) => m.type))].filter((t) => t !== 'changes'),
          ['frame'], 'the pictures, no state, no message box');
      assert.deepEqual(got.find((m) => m.type === 'frame').elements.map((e) => e.id), atRoot,
          'the screen of /');
      assert.match(await anna.$eval('#who', (e) => e.textContent), /Viewing only/);
      assert.equal(await anna.$eval('#take', (e) => e.hidden), true);
      // The page sends nothing; what a session sends there itself is refused.
      const box = await (await anna.$('#screen')).boundingBox();
      await anna.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      await anna.waitForFunction(
          () => document.getElementById('error').textContent.includes('for viewing only'));
      const answers = await anna.evaluate((address) => new Promise((resolve) => {
        const ws = new WebSocket(address);
        const texts = [];
        ws.onopen = () => {
          ws.send(JSON.stringify({type: 'control'}));
          ws.send(JSON.stringify({type: 'press', x: 655, y: 347}));
        };
        ws.onmessage = (e) => {
          const m = JSON.parse(e.data);
          if (m.type === 'error') texts.push(m.text);
          if (texts.length === 2) {
            ws.close();
            resolve(texts);
          }
        };
        ws.onclose = () => resolve(texts);
      }), `${url.replace('https:', 'wss:')}/view/ws`);
      assert.deepEqual(answers, ['this screen is for viewing only', 'this screen is for viewing only']);
      await anna.browserContext().close();
    });

test('a session idle past [signin] idle_seconds ends the view and returns to sign-in', async () => {
  // A copy of the installation whose sessions end after 2 s without use.
  const dir = path.join(work, 'idle');
  cpSync(install, dir, {recursive: true});
  const ini = path.join(dir, 'runtime.ini');
  writeFileSync(ini,
      readFileSync(ini, 'utf8').replace(/^idle_seconds = \d+$/m, 'idle_seconds = 2'));
  const started = await startPanelAt(dir);
  try {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    await page.goto(`${started.address}/`);
    await Promise.all([page.waitForNavigation(), signIn(page, 'bob', users.bob.password)]);
    await page.waitForFunction(() => window.xtDrawn && window.xtDrawn.count > 0);
    assert.ok(await page.$('#screen'), 'signed in, the screen');
    // Only watching is no use: the view ends, and the page goes back to the sign-in.
    await page.waitForSelector('#user', {timeout: 20000});
    assert.equal(await page.$('#screen'), null);
    assert.equal(page.url(), `${started.address}/`);
    await context.close();
  } finally {
    started.proc.kill('SIGTERM');
  }
});

// Opens the panel's WebSocket from `page` and resolves with what became of it: 'open' or
// 'closed', and the messages it got.
function openSocket(page) {
  return page.evaluate((address) => new Promise((resolve) => {
    const got = [];
    const ws = new WebSocket(address);
    ws.onmessage = (e) => got.push(e.data);
    ws.onopen = () => {
      ws.close();
      resolve({result: 'open', got});
    };
    ws.onclose = () => resolve({result: 'closed', got});
  }), `${url.replace('https:', 'wss:')}/ws`);
}

// Whether program `name` is installed.
function installed(name) {
  return spawnSync('sh', ['-c', `command -v ${name}`], {stdio: 'ignore'}).status === 0;
}

// Starts Xvfb on a free display; resolves with the process and the display's name.
function startX() {
  const proc = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1200x24', '-nolisten',
    'tcp'], {stdio: ['ignore', 'ignore', 'ignore', 'pipe']});
  return new Promise((resolve, reject) => {
    let out = '';
    proc.stdio[3].on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve({proc, display: `:${out.trim()}`});
    });
    proc.on('exit', (code) => reject(new Error(`Xvfb ended (${code})`)));
  });
}

test('a touch at the panel takes control back: the browser in control is told and refused',
    {skip: !(installed('Xvfb') && installed('xdotool')) && 'Xvfb or xdotool is not installed'},
    async () => {
      const dir = path.join(work, 'window');
      cpSync(install, dir, {recursive: true});
      const x = await startX();
      let started;
      try {
        started = await startPanelAt(dir, x.display);
        const context = await browser.createBrowserContext();
        const page = await context.newPage();
        await page.setViewport({width: 1400, height: 1150});
        await page.goto(`${started.address}/`);
        await Promise.all([page.waitForNavigation(), signIn(page, 'anna', users.anna.password)]);
        await page.waitForFunction(() => window.xtDrawn && window.xtDrawn.count > 0);
        await page.click('#take');
        await page.waitForFunction(() => !document.getElementById('giveBack').hidden);
        assert.match(await page.$eval('#controller', (e) => e.textContent),
            /In control: anna from 127\.0\.0\.1/);

        // The operator touches the panel's window, as a finger on its touch screen would.
        const xdotool = (...args) => execFileSync('xdotool', args,
            {env: {...process.env, DISPLAY: x.display}, encoding: 'utf8', timeout: 30000});
        const win = xdotool('search', '--sync', '--onlyvisible', '--name', '^XTavolin$')
            .split('\n')[0];
        xdotool('mousemove', '--window', win, '640', '400', 'click', '1');

        // The browser's control bar shows that the panel has it; asking again is offered.
        await page.waitForFunction(() => document.getElementById('giveBack').hidden,
            {timeout: 20000});
        assert.match(await page.$eval('#controller', (e) => e.textContent),
            /In control: .*the panel/);
        assert.equal(await page.$eval('#take', (e) => e.hidden), false);
        assert.equal(await page.$eval('#bar', (e) => e.classList.contains('inControl')), false);
        // Its touches are refused on the page, and the server refuses what the session sends.
        const box = await (await page.$('#screen')).boundingBox();
        await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
        await page.waitForFunction(
            () => document.getElementById('error').textContent.includes('take control'));
        const answer = await page.evaluate((address) => new Promise((resolve) => {
          const ws = new WebSocket(address);
          ws.onopen = () => ws.send(JSON.stringify({type: 'press', x: 655, y: 347}));
          ws.onmessage = (e) => {
            const m = JSON.parse(e.data);
            if (m.type === 'error') {
              ws.close();
              resolve(m.text);
            }
          };
          ws.onclose = () => resolve('closed');
        }), `${started.address.replace('https:', 'wss:')}/ws`);
        assert.match(answer, /not in control/);
        await context.close();
      } finally {
        if (started) started.proc.kill('SIGTERM');
        x.proc.kill('SIGTERM');
      }
    });

// A plain HTTP request to the panel's port (with `body`, if any): its status, headers and body.
function plainRequest(method, target, headers, body) {
  const {port} = new URL(url);
  return new Promise((resolve, reject) => {
    const req = http.request({host: '127.0.0.1', port, method, path: target, headers}, (res) => {
      let body = '';
      res.on('data', (d) => { body += d; });
      res.on('end', () => resolve({status: res.statusCode, headers: res.headers, body}));
    });
    req.on('error', reject);
    req.end(body);
  });
}

test('without a session the browser gets the sign-in page and its WebSocket is refused',
    async () => {
      const page = await newViewer();
      assert.ok(await page.$('#user'), 'the sign-in page');
      assert.ok(await page.$('#password'), 'the sign-in page');
      assert.equal(await page.$('#screen'), null, 'no screen without a session');
      const ws = await openSocket(page);
      assert.deepEqual(ws, {result: 'closed', got: []});
      await page.browserContext().close();
    });

test('a page of another origin cannot open the panel\'s WebSocket, even with a session',
    async () => {
      const anna = await signedIn('anna');
      // A second HTTPS server on another port of the same host: another origin, and the
      // browser sends it the session's cookie all the same.
      const tls = path.join(install, 'Web', 'tls');
      const foreign = https.createServer({cert: readFileSync(path.join(tls, 'cert.pem')),
        key: readFileSync(path.join(tls, 'key.pem'))}, (req, res) => {
        res.writeHead(200, {'content-type': 'text/html'});
        res.end('<!doctype html><title>another origin</title>');
      });
      await new Promise((resolve) => foreign.listen(0, '127.0.0.1', resolve));
      try {
        const page = await anna.browserContext().newPage();
        await page.goto(`https://127.0.0.1:${foreign.address().port}/`);
        assert.deepEqual(await openSocket(page), {result: 'closed', got: []});
        // The panel's own page in the same browser opens it.
        assert.equal((await openSocket(anna)).result, 'open');
      } finally {
        foreign.close();
        await anna.browserContext().close();
      }
    });

test('plain HTTP to the panel\'s port gets only the redirect to https', async () => {
  const {port} = new URL(url);
  const cases = [
    {name: 'the page', method: 'GET', target: '/', headers: {}},
    {name: 'a picture', method: 'GET', target: '/picture/1.png', headers: {}},
    {name: 'a WebSocket', method: 'GET', target: '/ws', headers: {'connection': 'Upgrade',
      'upgrade': 'websocket', 'sec-websocket-version': '13',
      'sec-websocket-key': 'dGhlIHNhbXBsZSBub25jZQ=='}},
    {name: 'a sign-in with its body', method: 'POST', target: '/signin',
      headers: {'content-type': 'application/json'},
      body: JSON.stringify({user: 'anna', password: 'not sent over plain http'})},
  ];
  for (const c of cases) {
    const res = await plainRequest(c.method, c.target, c.headers, c.body);
    assert.equal(res.status, 308, c.name);
    assert.equal(res.headers.location, `https://127.0.0.1:${port}/`, c.name);
    assert.equal(res.headers['set-cookie'], undefined, c.name);
    assert.equal(res.body, '', c.name);
  }
  // A browser follows it to the sign-in page.
  const page = await newViewer();
  await page.goto(`http://127.0.0.1:${port}/`);
  assert.equal(page.url(), `https://127.0.0.1:${port}/`);
  assert.ok(await page.$('#user'), 'the sign-in page');
  await page.browserContext().close();
});

// Last: the failed attempts also slow down further sign-ins from this address.
test('a wrong password is told, and repeated ones lock the user out at this address', async () => {
  const page = await newViewer();
  await signIn(page, 'bob', 'not-his-password');
  await page.waitForFunction(() => document.getElementById('message').textContent !== '');
  assert.match(await page.$eval('#message', (e) => e.textContent), /Wrong user name or password/);
  let told = '';
  for (let i = 0; i < 10 && !/locked out/.test(told); i++) {
    await page.$eval('#message', (e) => { e.textContent = ''; });
    await signIn(page, 'bob', `wrong-${i}`);
    await page.waitForFunction(() => document.getElementById('message').textContent !== '');
    told = await page.$eval('#message', (e) => e.textContent);
  }
  assert.match(told, /locked out for \d+ s/);
  // The right password too waits out the lockout.
  await page.$eval('#message', (e) => { e.textContent = ''; });
  await signIn(page, 'bob', users.bob.password);
  await page.waitForFunction(() => document.getElementById('message').textContent !== '');
  assert.match(await page.$eval('#message', (e) => e.textContent), /locked out/);
  await page.browserContext().close();
});
