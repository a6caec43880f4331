// The web view's pages in Debian's chromium: the screen drawn from the demo panel's recorded
// frame and changes compared with the panel's own picture (pixels with a tolerance, since the
// browser's fonts differ), touches and keys sent in the layout's pixels only while in control,
// who is in control and the control buttons, a message box answered, the sign-in page's
// messages, and no request to anything but the page's own server, no policy violation.

import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {mkdtempSync, readFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';
import puppeteer from 'puppeteer-core';

import {startServer} from './server.mjs';

const dump = mkdtempSync(path.join(tmpdir(), 'xt-web-frames-'));
execFileSync(process.env.XT_FRAME_DUMP, [dump], {stdio: ['ignore', 'ignore', 'inherit']});
const read = (name) => JSON.parse(readFileSync(path.join(dump, name), 'utf8'));
const frame0 = read('frame0.json');
const changes1 = read('changes1.json');
const frame1 = read('frame1.json');
const places = read('places.json');

const viewer = {user: 'anna', level: 5, controller: null,
  you: {inControl: false, mayControl: true}};
const inControl = {user: 'anna', level: 5, controller: {user: 'anna', from: '127.0.0.1'},
  you: {inControl: true, mayControl: true}};

let server;
let browser;
const foreign = [];  // requests to anything but the test server
const violations = [];  // Content-Security-Policy reports

before(async () => {
  server = await startServer({
    webDir: process.env.XT_WEB_DIR,
    pictureDir: path.join(dump, 'picture'),
    signIn: (body) => {
      if (body && body.user === 'anna' && body.password === 'right') return {status: 200, body: {}};
      if (body && body.user === 'locked') return {status: 429, body: {error: 'locked', retryAfter: 30}};
      return {status: 401, body: {error: 'wrong user name or password'}};
    },
  });
  browser = await puppeteer.launch({
    executablePath: process.env.XT_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    // As root Chromium needs no sandbox; the certificate is the test server's own.
    args: ['--no-sandbox', '--ignore-certificate-errors', '--disable-gpu', '--font-render-hinting=none'],
  });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
});

async function openPage(pathName = '/', viewport = {width: 1400, height: 1150}) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  page.on('request', (r) => {
    // data: URLs are no requests to a server (the test's own reference pictures are ones).
    if (!r.url().startsWith(server.url) && !r.url().startsWith('data:')) foreign.push(r.url());
  });
  await page.evaluateOnNewDocument(() => {
    document.addEventListener('securitypolicyviolation', (e) => {
      window.xtViolations = (window.xtViolations || []).concat(e.violatedDirective);
    });
  });
  await page.goto(`${server.url}${pathName}`, {waitUntil: 'load'});
  return page;
}

// Opens the screen; the server greets it with `state` and frame0.
async function openScreen(state, viewport) {
  server.onConnection((socket) => {
    socket.send(JSON.stringify({type: 'state', ...state}));
    socket.send(JSON.stringify(frame0));
  });
  const page = await openPage('/', viewport);
  await page.waitForFunction(() => window.xtDrawn && window.xtDrawn.count > 0);
  await page.waitForNetworkIdle({idleTime: 200});
  return page;
}

// The share of pixels of the canvas within `tolerance` of the panel's picture `png`, over the
// whole screen and per element of `frame`.
async function likeness(page, png, frame, tolerance = 48) {
  const expected = readFileSync(path.join(dump, png)).toString('base64');
  return page.evaluate(async (b64, elements, tol) => {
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
    const near = (i) => Math.abs(a[i] - b[i]) <= tol && Math.abs(a[i + 1] - b[i + 1]) <= tol &&
        Math.abs(a[i + 2] - b[i + 2]) <= tol;
    let same = 0;
    for (let i = 0; i < a.length; i += 4) same += near(i);
    const perElement = {};
    for (const e of elements) {
      let n = 0, s = 0;
      for (let y = e.y; y < e.y + e.h && y < c.height; y++)
        for (let x = e.x; x < e.x + e.w && x < c.width; x++) {
          n++;
          s += near((y * c.width + x) * 4);
        }
      if (n > 0) perElement[e.id] = s / n;
    }
    return {whole: same / (a.length / 4), perElement};
  }, expected, frame.elements.map(({id, x, y, w, h}) => ({id, x, y, w, h})), tolerance);
}

describe('the screen', () => {
  test('draws the panel frame as the panel paints it, and then its changes', async () => {
    const page = await openScreen(viewer);
    const size = await page.evaluate(() => {
      const c = document.getElementById('screen');
      return [c.width, c.height];
    });
    assert.deepEqual(size, [frame0.width, frame0.height]);
    const first = await likeness(page, 'panel0.png', frame0);
    console.log(`frame: ${(first.whole * 100).toFixed(1)} % of the pixels alike`);
    assert.ok(first.whole > 0.97, `only ${first.whole} of the pixels alike`);
    // Per element a little less: a thin dotted line's box is mostly its dots' edges.
    for (const [id, share] of Object.entries(first.perElement))
      assert.ok(share > 0.7, `${id}: only ${share} of its pixels alike`);

    // The keypad opens: only the changed elements come, and the picture follows the panel's.
    const drawn = await page.evaluate(() => window.xtDrawn.count);
    server.broadcast(changes1);
    await page.waitForFunction((n) => window.xtDrawn.count > n, {}, drawn);
    await page.waitForNetworkIdle({idleTime: 200});
    const second = await likeness(page, 'panel1.png', frame1);
    console.log(`changes: ${(second.whole * 100).toFixed(1)} % of the pixels alike`);
    assert.ok(second.whole > 0.97, `only ${second.whole} of the pixels alike after the changes`);
    for (const id of ['Eingabemaske', 'overlay:title'])
      assert.ok(second.perElement[id] > 0.8, `${id}: ${second.perElement[id]}`);
    // The panel's picture before the changes is no longer what the browser shows.
    const stale = await likeness(page, 'panel0.png', frame1);
    assert.ok(stale.perElement['Eingabemaske'] === undefined || stale.whole < second.whole);
    await page.close();
  });

  test('scales to the window and sends touches in the layout pixels only while in control',
      async () => {
        const page = await openScreen(viewer, {width: 700, height: 640});
        const box = await (await page.$('#screen')).boundingBox();
        assert.ok(box.width < frame0.width, 'the screen is scaled down to the window');
        assert.ok(Math.abs(box.width / box.height - frame0.width / frame0.height) < 0.01,
            'and keeps its proportions');
        const target = places['Sollwert(17)'];
        const at = {x: box.x + (target.x + 0.5) * box.width / frame0.width,
          y: box.y + (target.y + 0.5) * box.height / frame0.height};

        // Viewing only: the touch is not sent, the page says why.
        const from = server.received.length;
        await page.mouse.click(at.x, at.y);
        await page.keyboard.press('5');
        await page.waitForFunction(
            () => document.getElementById('error').textContent.includes('take control'));
        assert.equal(server.received.slice(from).filter((m) => m.type !== 'control').length, 0);

        server.broadcast({type: 'state', ...inControl});
        await page.waitForFunction(() => !document.getElementById('giveBack').hidden);
        const start = server.received.length;
        const now = await (await page.$('#screen')).boundingBox();
        assert.deepEqual(now, box, 'the screen stays where it was');
        await page.mouse.click(at.x, at.y);
        const press = await server.next((m) => m.type === 'press', start);
        assert.ok(Math.abs(press.x - target.x) <= 1 && Math.abs(press.y - target.y) <= 1,
            `press at ${press.x},${press.y} for ${target.x},${target.y}`);
        await server.next((m) => m.type === 'up', start);
        for (const key of ['1', '5', 'Backspace', 'Enter', 'Escape', 'F10']) await page.keyboard.press(key);
        await server.next((m) => m.type === 'key' && m.key === 'F10', start);
        assert.deepEqual(server.received.slice(start).filter((m) => m.type === 'key').map((m) => m.key),
            ['1', '5', 'Backspace', 'Enter', 'Escape', 'F10']);
        const later = server.received.length;
        await page.keyboard.press('a');  // not a key of the screen
        await page.keyboard.press('1');
        await server.next((m) => m.type === 'key' && m.key === '1', later);
        assert.deepEqual(server.received.slice(later), [{type: 'key', key: '1'}]);
        await page.close();
      });

  test('shows who is in control and asks for control or gives it back', async () => {
    const page = await openScreen(viewer);
    const text = () => page.$eval('#bar', (b) => b.textContent);
    const visible = (id) => page.$eval(id, (b) => !b.hidden);
    assert.match(await text(), /Signed in as anna \(level 5\)/);
    assert.match(await text(), /In control: the panel/);
    assert.equal(await visible('#take'), true);
    assert.equal(await visible('#giveBack'), false);
    const start = server.received.length;
    await page.click('#take');
    await server.next((m) => m.type === 'control', start);

    server.broadcast({type: 'state', ...inControl});
    await page.waitForFunction(() => !document.getElementById('giveBack').hidden);
    assert.match(await text(), /In control: anna from 127\.0\.0\.1/);
    assert.equal(await visible('#take'), false);
    await page.click('#giveBack');
    await server.next((m) => m.type === 'release', start);

    // Someone else at the panel; this user may only view.
    server.broadcast({type: 'state', user: 'bob', level: 1,
      controller: {user: 'anna', from: 'panel'}, you: {inControl: false, mayControl: false}});
    await page.waitForFunction(() => document.getElementById('bar').textContent.includes('bob'));
    assert.match(await text(), /In control: anna at the panel/);
    assert.equal(await visible('#take'), false);
    assert.equal(await visible('#giveBack'), false);
    await page.close();
  });

  test('shows a message box, answered only by the one in control', async () => {
    const page = await openScreen(viewer);
    server.broadcast({type: 'message', id: 7, title: 'XTavolin', text: 'Value out of range',
      buttons: ['OK']});
    await page.waitForSelector('#box:not([hidden])');
    assert.equal(await page.$eval('#boxText', (e) => e.textContent), 'Value out of range');
    assert.equal(await page.$eval('#boxButtons button', (b) => b.disabled), true);

    server.broadcast({type: 'state', ...inControl});
    await page.waitForFunction(() => !document.querySelector('#boxButtons button').disabled);
    const start = server.received.length;
    await page.click('#boxButtons button');
    const answer = await server.next((m) => m.type === 'answer', start);
    assert.deepEqual(answer, {type: 'answer', id: 7, button: 'OK'});
    server.broadcast({type: 'message-closed', id: 7});
    await page.waitForSelector('#box', {hidden: true});
    await page.close();
  });
});

describe('the sign-in page', () => {
  const cases = [
    {name: 'a wrong password is told', user: 'anna', password: 'wrong',
      message: /Wrong user name or password/},
    {name: 'a lockout is told with its time', user: 'locked', password: 'x',
      message: /locked out for 30 s/},
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const page = await openPage('/signin.html');
      await page.type('#user', c.user);
      await page.type('#password', c.password);
      await page.click('#submit');
      await page.waitForFunction(() => document.getElementById('message').textContent !== '');
      assert.match(await page.$eval('#message', (e) => e.textContent), c.message);
      assert.equal(await page.$eval('#password', (e) => e.value), '', 'the password is cleared');
      const post = server.posts.at(-1);
      assert.deepEqual(post.body, {user: c.user, password: c.password});
      assert.equal(post.origin, server.url, 'the POST names its own origin');
      await page.close();
    });
  }

  test('a right password opens the screen', async () => {
    server.onConnection((socket) => socket.send(JSON.stringify(frame0)));
    const page = await openPage('/signin.html');
    await page.type('#user', 'anna');
    await page.type('#password', 'right');
    await Promise.all([page.waitForNavigation(), page.click('#submit')]);
    assert.equal(new URL(page.url()).pathname, '/');
    await page.waitForFunction(() => window.xtDrawn && window.xtDrawn.count > 0);
    await page.close();
  });
});

describe('the screen to watch only', () => {
  test('takes its WebSocket and pictures below its own path, and sends nothing', async () => {
    server.onConnection((socket) => socket.send(JSON.stringify(frame0)));
    const sockets = server.paths.length;
    const page = await openPage('/view');
    await page.waitForFunction(() => window.xtDrawn && window.xtDrawn.count > 0);
    await page.waitForNetworkIdle({idleTime: 200});
    assert.deepEqual(server.paths.slice(sockets), ['/view/ws']);
    assert.ok(server.pictures.some((p) => p.startsWith('/view/picture/')), 'its pictures');
    // No state came: the page says so, offers no control and sends no input.
    assert.match(await page.$eval('#who', (e) => e.textContent), /Viewing only/);
    assert.equal(await page.$eval('#take', (b) => b.hidden), true);
    const from = server.received.length;
    const box = await (await page.$('#screen')).boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await page.keyboard.press('5');
    await page.waitForFunction(
        () => document.getElementById('error').textContent.includes('for viewing only'));
    assert.deepEqual(server.received.slice(from), []);
    await page.close();
  });
});

// The page-to-server table of docs/web-protocol.md: each type with the fields it names.
function documentedMessages() {
  const doc = readFileSync(path.join(process.env.XT_SOURCE_DIR, 'docs/web-protocol.md'), 'utf8');
  const section = doc.split('### Page to server')[1].split('\n### ')[0];
  const fields = new Map();
  for (const line of section.split('\n')) {
    const cells = line.split(' | ');
    if (!line.startsWith('| `') || cells.length < 2) continue;
    // The field names, without what the parentheses say of them.
    const names = [...cells[1].replace(/\([^)]*\)/g, '').matchAll(/`([A-Za-z]+)`/g)]
        .map((m) => m[1]);
    fields.set(/`([^`]+)`/.exec(cells[0])[1], ['type', ...names].sort());
  }
  return fields;
}

test('every message the pages sent is one of the protocol, with its fields', () => {
  const fields = documentedMessages();
  assert.deepEqual([...fields.keys()].sort(),
      ['answer', 'control', 'key', 'press', 'release', 'up']);
  assert.ok(server.received.length > 0);
  const types = new Set();
  for (const m of server.received) {
    assert.ok(fields.has(m.type), `${m.type} is not in the document`);
    assert.deepEqual(Object.keys(m).sort(), fields.get(m.type), JSON.stringify(m));
    types.add(m.type);
  }
  // The tests above made the page send each of them.
  assert.deepEqual([...types].sort(), [...fields.keys()].sort());
});

test('the pages ask nothing of other servers and break no rule of their policy', async () => {
  const page = await openScreen(viewer);
  const seen = await page.evaluate(() => window.xtViolations || []);
  await page.close();
  assert.deepEqual(seen, []);
  assert.deepEqual(foreign, []);
});
