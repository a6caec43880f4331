// The web view of a screen: draws the frames and changes the panel sends over the screen's
// WebSocket (the page's path + "ws": /ws, /view/ws) on a canvas scaled to the window, sends
// touches and keys while this browser is in control, shows who is in control and the screen's
// message boxes. A screen that sends no "state" is one to watch only. The messages are those of
// docs/web-protocol.md.
'use strict';

(() => {
  const canvas = document.getElementById('screen');
  const ctx = canvas.getContext('2d');
  const bar = document.getElementById('bar');
  const who = document.getElementById('who');
  const controllerText = document.getElementById('controller');
  const errorText = document.getElementById('error');
  const take = document.getElementById('take');
  const giveBack = document.getElementById('giveBack');
  const signout = document.getElementById('signout');
  const box = document.getElementById('box');

  // The screen as the panel last described it.
  const screen = {width: 0, height: 0, elements: [], byId: new Map()};
  // id -> {img, ready}: a picture is fetched and decoded when a message names it, and the
  // screen is drawn once every picture it names is ready (or failed), never half.
  const pictures = new Map();
  let picturesLoading = 0;
  // What waits to be drawn in the next animation frame: rectangles, or the whole screen.
  const dirty = {rects: [], whole: false, asked: false};
  // The screen's routes hang below the page's path: "" for /, "/view" for /view.
  const base = window.location.pathname.replace(/\/+$/, '');
  let you = {inControl: false, mayControl: false};
  let stated = false;  // a "state" came: the screen can be worked from here
  let openBox = null;
  let socket = null;
  let errorTimer = 0;
  // For the benchmark: how many times the screen was drawn; when the last drawing ended
  // (performance.now()) and the timestamp of the animation frame it was drawn in.
  window.xtDrawn = {count: 0, at: 0, frame: 0};

  // ---- drawing ------------------------------------------------------------------------------

  function fontOf(f) {
    return `${f.italic ? 'italic ' : ''}${f.bold ? 'bold ' : ''}${f.px}px "${f.family}", ` +
        '"DejaVu Sans", sans-serif';
  }

  // Odd line widths lie on pixel centres, as the panel's pen does.
  function half(width) {
    return width % 2 === 1 ? 0.5 : 0;
  }

  function wrapLines(text, width) {
    const lines = [];
    for (const paragraph of text.split('\n')) {
      let line = '';
      for (const word of paragraph.split(' ')) {
        const tried = line ? `${line} ${word}` : word;
        if (line && ctx.measureText(tried).width > width) {
          lines.push(line);
          line = word;
        } else {
          line = tried;
        }
      }
      lines.push(line);
    }
    return lines;
  }

  function drawText(op) {
    const [, x, y, w, h, text, font, colour, align, valign, wrap, rtl] = op;
    ctx.font = fontOf(font);
    ctx.fillStyle = colour;
    ctx.direction = rtl === 'rtl' ? 'rtl' : 'ltr';
    ctx.textAlign = align === 'center' ? 'center' : align === 'right' ? 'right' : 'left';
    ctx.textBaseline = 'alphabetic';
    const m = ctx.measureText('Hg');
    const ascent = m.fontBoundingBoxAscent || font.px * 0.93;
    const descent = m.fontBoundingBoxDescent || font.px * 0.24;
    const lineHeight = ascent + descent;
    const lines = wrap ? wrapLines(text, w) : text.split('\n');
    const block = lines.length * lineHeight;
    let top = valign === 'top' ? y : valign === 'bottom' ? y + h - block : y + (h - block) / 2;
    const left = align === 'center' ? x + w / 2 : align === 'right' ? x + w : x;
    for (const line of lines) {
      ctx.fillText(line, left, top + ascent);
      top += lineHeight;
    }
  }

  function drawHatch(op) {
    const [, x, y, w, h, colour] = op;
    ctx.save();
    ctx.beginPath();
    ctx.rect(x, y, w, h);
    ctx.clip();
    ctx.strokeStyle = colour;
    ctx.lineWidth = 1;
    ctx.beginPath();
    for (let d = -h; d < w + h; d += 8) {
      ctx.moveTo(x + d, y + h + 0.5);
      ctx.lineTo(x + d + h + 1, y - 0.5);
    }
    ctx.stroke();
    ctx.restore();
  }

  function fillAndStroke(fill, stroke, width) {
    if (fill) {
      ctx.fillStyle = fill;
      ctx.fill();
    }
    if (stroke && width > 0) {
      ctx.strokeStyle = stroke;
      ctx.lineWidth = width;
      ctx.stroke();
    }
  }

  // Starts fetching and decoding picture `id`, unless it is known already.
  function want(id) {
    if (pictures.has(id)) return;
    const entry = {img: new Image(), ready: false};
    pictures.set(id, entry);
    picturesLoading++;
    entry.img.src = `${base}/picture/${encodeURIComponent(id)}.png`;
    entry.img.decode().then(() => {
      entry.ready = true;
    }, () => {}).finally(() => {
      picturesLoading--;
      askFrame();
    });
  }

  function wantPicturesOf(elements) {
    for (const e of elements)
      for (const op of e.ops)
        if (op[0] === 'image') want(op[5]);
  }

  function picture(id) {
    const entry = pictures.get(id);
    return entry && entry.ready ? entry.img : null;
  }

  const ops = {
    rect(op) {
      const [, x, y, w, h, fill, stroke, width] = op;
      if (fill) {
        ctx.fillStyle = fill;
        ctx.fillRect(x, y, w, h);
      }
      if (stroke && width > 0) {
        const o = half(width);
        ctx.strokeStyle = stroke;
        ctx.lineWidth = width;
        ctx.strokeRect(x + o, y + o, w - 1, h - 1);
      }
    },
    line(op) {
      const [, x1, y1, x2, y2, colour, width, style] = op;
      const o = half(width);
      ctx.strokeStyle = colour;
      ctx.lineWidth = width;
      ctx.lineCap = style ? 'butt' : 'square';
      ctx.setLineDash(style === 'dotted' ? [width, 2 * width] : []);
      ctx.beginPath();
      ctx.moveTo(x1 + o, y1 + o);
      ctx.lineTo(x2 + o, y2 + o);
      ctx.stroke();
      ctx.setLineDash([]);
    },
    text: drawText,
    hatch: drawHatch,
    polygon(op) {
      const [, points, fill, stroke, width] = op;
      ctx.beginPath();
      for (let i = 0; i + 1 < points.length; i += 2) ctx.lineTo(points[i], points[i + 1]);
      ctx.closePath();
      fillAndStroke(fill, stroke, width);
    },
    roundrect(op) {
      const [, x, y, w, h, radius, fill, stroke, width] = op;
      ctx.beginPath();
      ctx.roundRect(x + 0.5, y + 0.5, w, h, radius);
      fillAndStroke(fill, stroke, width);
    },
    ellipse(op) {
      const [, x, y, w, h, fill, stroke, width] = op;
      ctx.beginPath();
      ctx.ellipse(x + w / 2 + 0.5, y + h / 2 + 0.5, w / 2, h / 2, 0, 0, 2 * Math.PI);
      fillAndStroke(fill, stroke, width);
    },
    image(op) {
      const [, x, y, w, h, id, opacity] = op;
      const img = picture(id);
      if (!img) return;
      ctx.globalAlpha = opacity === undefined ? 1 : opacity;
      ctx.drawImage(img, x, y, w, h);
      ctx.globalAlpha = 1;
    },
  };

  function drawElement(e) {
    ctx.save();
    let clips = 0;
    for (const op of e.ops) {
      const kind = op[0];
      if (kind === 'clip') {
        if (clips > 0) {
          ctx.restore();
          clips--;
        }
        ctx.save();
        clips++;
        ctx.beginPath();
        ctx.rect(op[1], op[2], op[3], op[4]);
        ctx.clip();
      } else if (kind === 'unclip') {
        if (clips > 0) {
          ctx.restore();
          clips--;
        }
      } else if (ops[kind]) {
        ops[kind](op);
      }
    }
    while (clips-- > 0) ctx.restore();
    ctx.restore();
  }

  function intersects(e, r) {
    return e.x < r.x + r.w && r.x < e.x + e.w && e.y < r.y + r.h && r.y < e.y + e.h;
  }

  // Repaints `rects` (what changed, before and after): cleared, then every element that lies
  // in them, in stacking order.
  function redraw(rects) {
    ctx.save();
    ctx.beginPath();
    for (const r of rects) ctx.rect(r.x, r.y, r.w, r.h);
    ctx.clip();
    ctx.fillStyle = '#000000';
    for (const r of rects) ctx.fillRect(r.x, r.y, r.w, r.h);
    for (const e of screen.elements)
      if (rects.some((r) => intersects(e, r))) drawElement(e);
    ctx.restore();
  }

  // Draws what waits, in this animation frame; while a picture the screen names is still
  // decoding, the frame after it is decoded draws instead.
  function drawFrame(timestamp) {
    dirty.asked = false;
    if (picturesLoading > 0) return;
    const rects = dirty.whole ? [{x: 0, y: 0, w: screen.width, h: screen.height}] :
                                dirty.rects.filter((r) => r.w > 0 && r.h > 0);
    dirty.rects = [];
    dirty.whole = false;
    if (rects.length === 0) return;
    redraw(rects);
    window.xtDrawn = {count: window.xtDrawn.count + 1, at: performance.now(), frame: timestamp};
  }

  function askFrame() {
    if (dirty.asked || picturesLoading > 0) return;
    if (!dirty.whole && dirty.rects.length === 0) return;
    dirty.asked = true;
    requestAnimationFrame(drawFrame);
  }

  function redrawAll() {
    dirty.whole = true;
    askFrame();
  }

  function fit() {
    // The layout's pixels scaled to the room below the bar, keeping the screen's proportions.
    const stage = document.getElementById('stage');
    if (!screen.width || !screen.height) return;
    const scale = Math.min(stage.clientWidth / screen.width, stage.clientHeight / screen.height);
    canvas.style.width = `${Math.floor(screen.width * scale)}px`;
    canvas.style.height = `${Math.floor(screen.height * scale)}px`;
  }

  function setSize(width, height) {
    screen.width = width;
    screen.height = height;
    canvas.width = width;
    canvas.height = height;
    fit();
  }

  function index() {
    screen.byId = new Map(screen.elements.map((e) => [e.id, e]));
  }

  function onFrame(m) {
    if (!stated) who.textContent = 'Viewing only';
    setSize(m.width, m.height);
    screen.elements = m.elements;
    index();
    wantPicturesOf(m.elements);
    redrawAll();
  }

  function onChanges(m) {
    if (m.width !== undefined && (m.width !== screen.width || m.height !== screen.height))
      setSize(m.width, m.height);
    const rects = [];
    const removed = new Set(m.removed || []);
    for (const id of removed) {
      const old = screen.byId.get(id);
      if (old) rects.push(old);
    }
    screen.elements = screen.elements.filter((e) => !removed.has(e.id));
    for (const e of m.elements || []) {
      const old = screen.byId.get(e.id);
      const at = old ? screen.elements.indexOf(old) : -1;
      if (at >= 0) {
        rects.push(old);
        screen.elements[at] = e;
      } else {
        screen.elements.push(e);
      }
      rects.push(e);
    }
    if (m.order) {
      const byId = new Map(screen.elements.map((e) => [e.id, e]));
      screen.elements = m.order.map((id) => byId.get(id)).filter((e) => e);
    }
    index();
    wantPicturesOf(m.elements || []);
    dirty.rects.push(...rects);
    if (m.order || m.width !== undefined) dirty.whole = true;
    askFrame();
  }

  // ---- state, message boxes, errors ---------------------------------------------------------

  function onState(m) {
    stated = true;
    you = m.you || {inControl: false, mayControl: false};
    who.textContent = `Signed in as ${m.user} (level ${m.level})`;
    const c = m.controller;
    controllerText.textContent = !c ? 'In control: the panel' :
        c.from === 'panel' ? `In control: ${c.user} at the panel` :
                             `In control: ${c.user} from ${c.from}`;
    take.hidden = you.inControl || !you.mayControl;
    giveBack.hidden = !you.inControl;
    bar.classList.toggle('inControl', you.inControl);
    canvas.classList.toggle('viewOnly', !you.inControl);
    showBoxButtons();
  }

  // Why input is not sent: not in control, or a screen to watch only.
  function refusedHere() {
    return stated ? 'Viewing only: take control to operate the screen' :
                    'This screen is for viewing only';
  }

  function showError(text) {
    errorText.textContent = text;
    clearTimeout(errorTimer);
    errorTimer = setTimeout(() => {
      errorText.textContent = '';
    }, 5000);
  }

  function showBoxButtons() {
    if (!openBox) return;
    const buttons = document.getElementById('boxButtons');
    buttons.replaceChildren();
    for (const label of openBox.buttons || ['OK']) {
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = label;
      b.disabled = !you.inControl;
      b.addEventListener('click', () => send({type: 'answer', id: openBox.id, button: label}));
      buttons.append(b);
    }
    document.getElementById('boxNote').hidden = you.inControl;
  }

  function onMessage(m) {
    openBox = m;
    document.getElementById('boxTitle').textContent = m.title || 'XTavolin';
    document.getElementById('boxText').textContent = m.text || '';
    box.hidden = false;
    showBoxButtons();
  }

  function onMessageClosed(m) {
    if (!openBox || openBox.id !== m.id) return;
    openBox = null;
    box.hidden = true;
  }

  const handlers = {
    frame: onFrame,
    changes: onChanges,
    state: onState,
    message: onMessage,
    'message-closed': onMessageClosed,
    error: (m) => showError(m.text || 'Refused'),
  };

  // ---- input ----------------------------------------------------------------------------------

  function send(message) {
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(message));
  }

  // A point of the page in pixels of the panel's layout.
  function layoutPoint(event) {
    const r = canvas.getBoundingClientRect();
    return {
      x: Math.floor(((event.clientX - r.left) * screen.width) / r.width),
      y: Math.floor(((event.clientY - r.top) * screen.height) / r.height),
    };
  }

  let pressed = false;
  canvas.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    canvas.focus();
    if (!you.inControl) {
      showError(refusedHere());
      return;
    }
    event.preventDefault();
    canvas.setPointerCapture(event.pointerId);
    pressed = true;
    const p = layoutPoint(event);
    send({type: 'press', x: p.x, y: p.y});
  });
  function release() {
    if (!pressed) return;
    pressed = false;
    send({type: 'up'});
  }
  canvas.addEventListener('pointerup', release);
  canvas.addEventListener('pointercancel', release);

  const keyNames = new Set(['-', '.', 'Backspace', 'Enter', 'Escape']);
  document.addEventListener('keydown', (event) => {
    if (!box.hidden || event.target instanceof HTMLButtonElement) return;
    const k = event.key;
    const known = /^[0-9]$/.test(k) || keyNames.has(k) || /^F([1-9]|1[01])$/.test(k);
    if (!known || event.altKey || event.ctrlKey || event.metaKey) return;
    event.preventDefault();
    if (event.repeat && k.startsWith('F')) return;
    if (!you.inControl) {
      showError(refusedHere());
      return;
    }
    send({type: 'key', key: k});
  });

  take.addEventListener('click', () => send({type: 'control'}));
  giveBack.addEventListener('click', () => send({type: 'release'}));
  signout.addEventListener('click', async () => {
    try {
      await fetch('/signout', {method: 'POST', credentials: 'same-origin'});
    } finally {
      window.location.assign('/');
    }
  });
  window.addEventListener('resize', fit);

  // ---- the connection ---------------------------------------------------------------------

  function connect() {
    socket = new WebSocket(`wss://${window.location.host}${base}/ws`);
    socket.addEventListener('message', (event) => {
      let m;
      try {
        m = JSON.parse(event.data);
      } catch (e) {
        return;
      }
      const handle = handlers[m.type];
      if (handle) handle(m);
    });
    socket.addEventListener('close', () => {
      who.textContent = 'Connection lost: signing in again…';
      controllerText.textContent = '';
      take.hidden = true;
      giveBack.hidden = true;
      // The page again: the screen when the session still holds, else the sign-in.
      setTimeout(() => window.location.assign(window.location.pathname), 2000);
    });
  }

  connect();
})();
