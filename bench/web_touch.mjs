// Touch in the browser to the new picture in the browser: a real panel (--no-window --web on
// the loopback) on a copy of the demo, Debian's chromium signed in and in control. Each round
// touches a value; the time runs from the page's pointerdown (the press, the WebSocket both
// ways, the panel's recording and changes, the drawing) to
//   drawn: the end of the drawing of the opened keypad on the canvas;
//   shown: the animation frame that carries that picture to the screen: the end of the drawing
//          when it is drawn inside the frame's callbacks, else the frame's timestamp (the
//          first frame after a drawing outside of them);
//   frame after: the timestamp of the animation frame after the one that carries it.
// Escape closes the keypad again. Opt-in:
//   node bench/web_touch.mjs [--rounds N] [--pause MS] [--screenshot FILE]
// (run from the source folder after a build; puppeteer-core from tests/web_browser).

import {execFileSync, spawn} from 'node:child_process';
import {cpSync, mkdtempSync, rmSync} from 'node:fs';
import {createRequire} from 'node:module';
import {tmpdir} from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

const source = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const build = process.env.XT_BUILD_DIR || path.join(source, 'build');
const require = createRequire(path.join(source, 'tests', 'web_browser', 'package.json'));
const puppeteer = require('puppeteer-core');

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
};
const rounds = Number(option('--rounds', '40'));
const screenshot = option('--screenshot', '');
const pause = Number(option('--pause', '100'));  // ms of rest before each touch

const work = mkdtempSync(path.join(tmpdir(), 'xt-web-bench-'));
const install = path.join(work, 'demo');
cpSync(path.join(source, 'demo'), install, {recursive: true});
cpSync(path.join(build, 'demo', 'Tavolin', 'Tavolin.mdb'), path.join(install, 'Tavolin', 'Tavolin.mdb'));
execFileSync(path.join(build, 'bin', 'xtavolin-users'),
    ['--install', install, '--password-stdin', 'add', 'anna', '--level', '5'],
    {input: 'anna-bench-password\n', stdio: ['pipe', 'ignore', 'inherit']});

const panel = spawn(path.join(build, 'bin', 'xtavolin-panel'), ['--install', install,
  '--resolution', '1280', '--no-window', '--web', '127.0.0.1:0'],
{env: {...process.env, QT_QPA_PLATFORM: 'offscreen'}, stdio: ['ignore', 'pipe', 'inherit']});
const url = await new Promise((resolve, reject) => {
  let out = '';
  panel.stdout.on('data', (d) => {
    out += d;
    const m = /web: listening on (https:\/\/127\.0\.0\.1:\d+)\//.exec(out);
    if (m) resolve(m[1]);
  });
  panel.on('exit', (code) => reject(new Error(`the panel ended (${code})`)));
});

const browser = await puppeteer.launch({executablePath: process.env.XT_CHROMIUM || '/usr/bin/chromium',
  headless: true, args: ['--no-sandbox', '--ignore-certificate-errors', '--disable-gpu']});
try {
  const page = await browser.newPage();
  await page.setViewport({width: 1280, height: 1064});
  await page.goto(`${url}/`);
  await page.type('#user', 'anna');
  await page.type('#password', 'anna-bench-password');
  await Promise.all([page.waitForNavigation(), page.click('#submit')]);
  await page.waitForFunction(() => window.xtDrawn && window.xtDrawn.count > 0);
  await page.click('#take');
  await page.waitForFunction(() => !document.getElementById('giveBack').hidden);
  await page.waitForNetworkIdle({idleTime: 300});
  if (screenshot) await page.screenshot({path: screenshot});

  // Where the value lies and where the keypad opens, in page pixels (the layout is 1280 wide).
  const box = await (await page.$('#screen')).boundingBox();
  const scale = box.width / 1280;
  const value = {x: box.x + 655 * scale, y: box.y + 347 * scale};  // Sollwert(17)
  await page.evaluate(() => {
    window.xtBench = {t0: 0};
    document.getElementById('screen').addEventListener('pointerdown', () => {
      window.xtBench.t0 = performance.now();
    }, {capture: true});
  });
  // A pixel of the canvas that the keypad covers: found by opening it once.
  const before = await page.evaluate(() => {
    const c = document.getElementById('screen');
    return Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data);
  });
  await page.mouse.click(value.x, value.y);
  await page.waitForNetworkIdle({idleTime: 300});
  const probe = await page.evaluate((old) => {
    const c = document.getElementById('screen');
    const now = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const changed = [];
    for (let i = 0; i < now.length; i += 4)
      if (now[i] !== old[i] || now[i + 1] !== old[i + 1] || now[i + 2] !== old[i + 2])
        changed.push(i / 4);
    // The middle one of the changed pixels: inside the keypad, which is most of them.
    const p = changed[Math.floor(changed.length / 2)];
    return changed.length > 1000 ? {x: p % c.width, y: Math.floor(p / c.width)} : null;
  }, before);
  if (!probe) throw new Error('the touch opened no keypad: nothing to measure');
  await page.keyboard.press('Escape');
  await page.waitForNetworkIdle({idleTime: 300});

  const pixelAt = (p) => page.evaluate(({x, y}) =>
    Array.from(document.getElementById('screen').getContext('2d').getImageData(x, y, 1, 1).data)
        .join(','), p);
  const closed = await pixelAt(probe);
  const times = [];
  const drawnTimes = [];  // to the end of the drawing
  const afterTimes = [];  // to the frame after the one that shows it
  for (let r = 0; r < rounds; r++) {
    await page.evaluate(() => {
      window.xtBench.t0 = 0;
    });
    // An operator's touch comes to a page at rest, not one still drawing the round before.
    await new Promise((r) => setTimeout(r, pause));
    // The page's drawings are seen as they happen, through window.xtDrawn: a loop of animation
    // frames that looked for them would keep the page's thread busy with frames, and the
    // WebSocket's messages would wait behind them.
    const waiting = page.evaluate(({x, y}, old) => new Promise((resolve, reject) => {
      const c = document.getElementById('screen').getContext('2d');
      const timer = setTimeout(() => reject(new Error('no new picture')), 5000);
      let drawn = window.xtDrawn;
      Object.defineProperty(window, 'xtDrawn', {configurable: true, get: () => drawn, set: (d) => {
        drawn = d;
        const t0 = window.xtBench.t0;
        if (t0 === 0 || Array.from(c.getImageData(x, y, 1, 1).data).join(',') === old) return;
        delete window.xtDrawn;
        window.xtDrawn = d;
        clearTimeout(timer);
        // Drawn in an animation frame's callbacks: that frame carries it, else the next one.
        requestAnimationFrame((t) => {
          const inFrame = d.frame > 0;
          resolve({drawn: d.at - t0, shown: (inFrame ? d.at : Math.max(t, d.at)) - t0,
            after: inFrame ? t - t0 : null});
        });
      }});
    }), probe, closed);
    await page.mouse.click(value.x, value.y);
    const got = await waiting;
    times.push(got.shown);
    drawnTimes.push(got.drawn);
    afterTimes.push(got.after);
    await page.keyboard.press('Escape');
    await page.waitForFunction(({x, y}, old) => Array.from(document.getElementById('screen')
        .getContext('2d').getImageData(x, y, 1, 1).data).join(',') === old, {}, probe, closed);
  }
  const figures = (list) => {
    const sorted = list.filter((t) => t !== null).sort((a, b) => a - b);
    if (sorted.length === 0) return 'none';
    const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
    return `median ${at(0.5).toFixed(1)} ms, p90 ${at(0.9).toFixed(1)} ms, ` +
        `max ${sorted.at(-1).toFixed(1)} ms`;
  };
  console.log(`web touch -> new picture over ${rounds} rounds, ${pause} ms of rest before each ` +
      '(one 60 Hz frame: 16.7 ms)');
  console.log(`  drawn:       ${figures(drawnTimes)}`);
  console.log(`  shown:       ${figures(times)}`);
  console.log(`  frame after: ${figures(afterTimes)}`);
} finally {
  await browser.close();
  panel.kill('SIGTERM');
  rmSync(work, {recursive: true, force: true});
}
