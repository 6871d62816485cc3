// The page: starts the game's worker, hands it the keyboard and the pointer through
// shared memory, shows its frames in the canvas 4:3 and sharp, plays its speaker and keeps
// its settings file and its last recording in the browser's storage. It also saves that
// recording for the player and shows a recording the player chooses.
'use strict';

(function () {
  var canvas = document.getElementById('screen');
  var message = document.getElementById('message');
  var tools = document.getElementById('tools');
  var menuButton = document.getElementById('menu');
  var controls = document.getElementById('controls');
  var controlEls = {
    pad: [controls.querySelector('.pad[data-set="0"]'), controls.querySelector('.pad[data-set="1"]')],
    jump: [controls.querySelector('.jump[data-set="0"]'), controls.querySelector('.jump[data-set="1"]')],
  };
  var fullscreenButton = document.getElementById('fullscreen');
  var saveButton = document.getElementById('save');
  var watchButton = document.getElementById('watch');
  var chooser = document.getElementById('chooser');
  var opponentChoice = document.querySelector('#opponent select');
  var ctx = canvas.getContext('2d', { alpha: false });

  // What the tests and a curious player can look at.
  var state = (window.vilppu = {
    started: performance.now(),
    firstFrameMs: null,
    frames: 0,
    tones: 0,
    exitStatus: null,
    error: null,
    sentence: null,  // the sentence the page wrote on the screen itself, if any
    told: null,      // the program's last line for the player (a replay's end)
    watching: false,
    online: null,    // the network match under way: 'host', 'join' or 'watch'
    socket: null,    // its WebSocket: 'connecting', 'open', 'error' or 'closed'
    onlineEnded: null,  // how the last network match ended: {mode, status}

    stored: 0,
    size: null,  // the size of the last frame the program sent
    sizes: [],   // every change of that size
    audio: null, // the audio context's state: null before the first key, then running or
                 // suspended
    rects: 0,    // rectangles received
    pixels: 0,   // and their pixels
    statusRects: 0,  // of them, those that reach into the play field's status line
    players: 2,  // how many play, as the program's menu says
  });

  function say(text) {
    message.textContent = text;
    message.hidden = !text;
  }

  // --- The picture: 4:3, letterboxed, blown up sharp to the next whole multiple, then
  // smoothed down to the canvas. -------------------------------------------------------
  // The program's picture as it sent it, one 32-bit RGBA word a pixel. The canvas is
  // drawn from it rectangle by rectangle: no canvas is ever drawn into another, which
  // would copy the whole of it at every frame.
  var source = { width: 0, height: 0, px: new Uint32Array(0) };
  var haveFrame = false;
  var drawPending = false;
  var drawAll = true;
  var damaged = [];  // rectangles of the source changed since the last draw
  var painting = Promise.resolve();  // smoothed rectangles, drawn in order

  // --- Where everything stands: the picture 4:3 as large as the window allows, the
  // page's buttons and, on a touch screen, the worms' controls, each outside the picture
  // where the window leaves room, so that none covers the game. -------------------------
  var margin = 6;
  var toolsTimer = 0, toolsMode = 'beside';
  var touchSeen = false;
  var players = 2;  // as the program's menu has it, for the controls

  function touchScreen() {
    return touchSeen || (window.matchMedia && window.matchMedia('(pointer: coarse)').matches);
  }

  function place(el, x, y, w, h) {
    el.style.left = Math.round(x) + 'px';
    el.style.top = Math.round(y) + 'px';
    if (w !== undefined) {
      el.style.width = Math.round(w) + 'px';
      el.style.height = Math.round(h) + 'px';
    }
  }

  function layoutCanvas() {
    var w = window.innerWidth, h = window.innerHeight;
    var cw, ch;
    if (w * 3 <= h * 4) {
      cw = w;
      ch = Math.floor((w * 3) / 4);
    } else {
      ch = h;
      cw = Math.floor((h * 4) / 3);
    }
    cw = Math.max(cw, 1);
    ch = Math.max(ch, 1);
    var cx = Math.floor((w - cw) / 2), cy = Math.floor((h - ch) / 2);
    var pad = touchScreen() ? controlSizes(w, h) : null;
    // A tall touch screen (a phone held upright): the picture at the top, the controls in
    // the room below it.
    if (pad && h - ch >= pad.row + toolsRowHeight() + 3 * margin) cy = 0;
    canvas.style.width = cw + 'px';
    canvas.style.height = ch + 'px';
    place(canvas, cx, cy);
    var ratio = window.devicePixelRatio || 1;
    var pw = Math.max(1, Math.round(cw * ratio)), ph = Math.max(1, Math.round(ch * ratio));
    if (canvas.width !== pw || canvas.height !== ph) {
      canvas.width = pw;
      canvas.height = ph;
    }
    var picture = { x: cx, y: cy, w: cw, h: ch };
    var taken = placeTools(w, h, picture, pad);
    placeControls(w, h, picture, pad, taken);
    drawAll = true;
    scheduleDraw();
  }

  // The source's rectangle [x, x + w) x [y, y + h) blown up kx times across and ky down.
  function blownUp(x, y, w, h, kx, ky) {
    var image = new ImageData(w * kx, h * ky);
    var out = new Uint32Array(image.data.buffer), o = 0;
    for (var sy = y; sy < y + h; ++sy) {
      var row = o;
      for (var sx = x; sx < x + w; ++sx) {
        var p = source.px[sy * source.width + sx];
        for (var i = 0; i < kx; ++i) out[o++] = p;
      }
      for (var j = 1; j < ky; ++j, o += w * kx) out.copyWithin(o, row, row + w * kx);
    }
    return image;
  }

  // One rectangle of the source (x, y, w, h in its pixels) onto the canvas.
  function drawRect(x, y, w, h) {
    var kx = Math.max(1, Math.ceil(canvas.width / source.width));
    var ky = Math.max(1, Math.ceil(canvas.height / source.height));
    if (source.width * kx === canvas.width && source.height * ky === canvas.height) {
      ctx.putImageData(blownUp(x, y, w, h, kx, ky), x * kx, y * ky);
      return;
    }
    // Sharp at the whole multiple, with a margin of two source pixels that the smoothing
    // reads from; then smoothed down, clipped to the rectangle itself.
    var mx = Math.max(0, x - 2), my = Math.max(0, y - 2);
    var mw = Math.min(source.width, x + w + 2) - mx, mh = Math.min(source.height, y + h + 2) - my;
    var fx = canvas.width / source.width, fy = canvas.height / source.height;
    var cx0 = Math.floor(x * fx), cy0 = Math.floor(y * fy);
    var clip = [cx0, cy0, Math.ceil((x + w) * fx) - cx0, Math.ceil((y + h) * fy) - cy0];
    var image = blownUp(mx, my, mw, mh, kx, ky);
    painting = painting.then(function () {
      return createImageBitmap(image);
    }).then(function (bitmap) {
      ctx.save();
      ctx.beginPath();
      ctx.rect(clip[0], clip[1], clip[2], clip[3]);
      ctx.clip();
      ctx.imageSmoothingEnabled = true;
      ctx.imageSmoothingQuality = 'low';
      ctx.drawImage(bitmap, mx * fx, my * fy, mw * fx, mh * fy);
      ctx.restore();
      bitmap.close();
    }, function () {});
  }

  function draw() {
    drawPending = false;
    if (!haveFrame) return;
    var rects = drawAll ? [{ x: 0, y: 0, w: source.width, h: source.height }] : damaged;
    drawAll = false;
    damaged = [];
    rects.forEach(function (r) {
      drawRect(r.x, r.y, r.w, r.h);
    });
    painting.then(function () {
      if (state.firstFrameMs === null) state.firstFrameMs = performance.now();
      state.frames++;
    });
  }

  function scheduleDraw() {
    if (drawPending) return;
    drawPending = true;
    requestAnimationFrame(draw);
  }

  function resizeSource(width, height) {
    if (source.width === width && source.height === height) return;
    source = { width: width, height: height, px: new Uint32Array(width * height) };
    drawAll = true;
  }

  function showFrame(m) {
    resizeSource(m.width, m.height);
    state.size = m.width + 'x' + m.height;
    if (state.sizes[state.sizes.length - 1] !== state.size) {
      state.sizes.push(state.size);
      showControls();
    }
    m.rects.forEach(function (r) {
      var px = new Uint32Array(r.px);
      for (var y = 0; y < r.h; ++y) {
        source.px.set(px.subarray(y * r.w, (y + 1) * r.w), (r.y + y) * source.width + r.x);
      }
      if (damaged.length < 64) {
        damaged.push({ x: r.x, y: r.y, w: r.w, h: r.h });
      } else {
        drawAll = true;
      }
    });
    state.rects += m.rects.length;
    m.rects.forEach(function (r) {
      state.pixels += r.w * r.h;
      if (m.height === 480 && r.y < 10) state.statusRects++;
    });
    haveFrame = true;
    scheduleDraw();
  }

  // --- Sentences the page writes on the screen itself, as a text screen of the game:
  // the title bar, the words in the program's own font, the bottom bar. ----------------
  var glyphs = 'FONT_GLYPHS';  // characters 32-126 of the 8x16 font, 32 hex digits each
  var palette = ['#000000', '#0000aa', '#00aa00', '#00aaaa', '#aa0000', '#aa00aa', '#aa5500',
    '#aaaaaa', '#555555', '#5555ff', '#55ff55', '#55ffff', '#ff5555', '#ff55ff', '#ffff55',
    '#ffffff'];

  function putText(c, col, row, text, fg, bg) {
    for (var i = 0; i < text.length; ++i) {
      var x = (col - 1 + i) * 8, y = (row - 1) * 16;
      c.fillStyle = palette[bg];
      c.fillRect(x, y, 8, 16);
      var code = text.charCodeAt(i);
      if (code < 33 || code > 126) continue;
      c.fillStyle = palette[fg];
      for (var gy = 0; gy < 16; ++gy) {
        var bits = parseInt(glyphs.substr((code - 32) * 32 + gy * 2, 2), 16);
        for (var gx = 0; gx < 8; ++gx) {
          if (bits & (0x80 >> gx)) c.fillRect(x + gx, y + gy, 1, 1);
        }
      }
    }
  }

  function wrap(text, width) {
    var lines = [], line = '';
    text.split(' ').forEach(function (word) {
      if (line && line.length + 1 + word.length > width) {
        lines.push(line);
        line = word;
      } else {
        line = line ? line + ' ' + word : word;
      }
    });
    if (line) lines.push(line);
    return lines;
  }

  function centred(text) {
    var left = Math.floor((80 - text.length) / 2);
    var s = new Array(left + 1).join(' ') + text;
    return s + new Array(81 - s.length).join(' ');
  }

  // The sentence in white, what to type in yellow, on the screen between the bars.
  function showSentence(sentence, commands) {
    state.sentence = sentence;
    var text = document.createElement('canvas');
    text.width = 640;
    text.height = 400;
    var sourceCtx = text.getContext('2d');
    sourceCtx.fillStyle = '#000';
    sourceCtx.fillRect(0, 0, 640, 400);
    putText(sourceCtx, 1, 1, centred('Vilppu vs. Sulo final release'), 0, 4);
    var row = 8;
    wrap(sentence, 72).forEach(function (line) {
      putText(sourceCtx, 5, row++, line, 15, 0);
    });
    row++;
    (commands || []).forEach(function (line) {
      putText(sourceCtx, 7, row++, line, 14, 0);
    });
    putText(sourceCtx, 1, 25, centred('(c) The Vilppu vs. Sulo team 2026'), 0, 4);
    resizeSource(640, 400);
    source.px.set(new Uint32Array(sourceCtx.getImageData(0, 0, 640, 400).data.buffer));
    haveFrame = true;
    drawAll = true;
    scheduleDraw();
  }

  var startIt = ['scripts/web.sh --serve', 'or any web server: python3 -m http.server'];
  var withHeaders = ['scripts/web.sh --serve',
    'or any server that sends both headers with every file of the page'];

  // --- Cross-origin isolation. The worker's waits need memory shared with the page, which
  // a browser gives only to a page served with two headers. A host that does not send them
  // gets them from the page's own service worker; the page loads itself once more to come
  // under it. The mark says that it has done so in this tab; it goes only when the game
  // has shown its first screen, so that a page which fails even then says why instead of
  // loading itself again and again. -------------------------------------------------
  var reloadMark = 'vilppu.isolating';

  function marked() {
    try {
      return sessionStorage.getItem(reloadMark) !== null;
    } catch (e) {
      return true;
    }
  }

  function unmark() {
    try {
      sessionStorage.removeItem(reloadMark);
    } catch (e) {
      // no session storage: nothing was marked
    }
  }

  function canUseServiceWorker() {
    return window.isSecureContext && 'serviceWorker' in navigator &&
           location.protocol !== 'file:';
  }

  // Registers the service worker and loads the page again under it, once in a row; false
  // when that cannot help (no service workers here, or it was tried just before).
  function isolateByServiceWorker() {
    if (marked() || !canUseServiceWorker()) return false;
    navigator.serviceWorker.register('sw.js').then(function () {
      return navigator.serviceWorker.ready;
    }).then(function () {
      sessionStorage.setItem(reloadMark, '1');
      location.replace(location.href);
    }, function () {
      state.error = 'service worker refused';
      showSentence('The page\'s service worker sw.js could not be registered (it is missing, ' +
                   'or this browser refuses service workers here), and the host sends no ' +
                   'headers of cross-origin isolation. Serve all of the page\'s folder, or ' +
                   'serve it with the headers Cross-Origin-Opener-Policy: same-origin and ' +
                   'Cross-Origin-Embedder-Policy: require-corp, with', withHeaders);
    });
    return true;
  }

  function cannotIsolate() {
    state.error = 'not cross-origin isolated';
    if (location.protocol === 'file:') {
      showSentence('This page cannot start from a file: start it from a web server, with', startIt);
    } else if (!window.isSecureContext) {
      showSentence('This browser lets the page share memory with the game only over https, ' +
                   'from localhost, or with the headers Cross-Origin-Opener-Policy: ' +
                   'same-origin and Cross-Origin-Embedder-Policy: require-corp. Open it as ' +
                   'http://localhost/ on the machine that serves it, serve it over https, ' +
                   'or with', withHeaders);
    } else if (!('serviceWorker' in navigator)) {
      showSentence('This browser gives the page no service worker here (a private window ' +
                   'may not), so the page can share memory with the game only when the ' +
                   'host sends the headers Cross-Origin-Opener-Policy: same-origin and ' +
                   'Cross-Origin-Embedder-Policy: require-corp. Open it in a normal ' +
                   'window, or serve it with', withHeaders);
    } else {
      showSentence('The page loaded itself under its service worker and is still not ' +
                   'cross-origin isolated. Close this tab and open the page again, or serve ' +
                   'it with the headers Cross-Origin-Opener-Policy: same-origin and ' +
                   'Cross-Origin-Embedder-Policy: require-corp, with', withHeaders);
    }
  }

  // A page that the browser shows again from its memory (Back, Forward, and a reload
  // that brought back the page before its service worker) starts afresh: its game, if
  // it had one, ended when it was left.
  window.addEventListener('pageshow', function (e) {
    if (e.persisted) location.reload();
  });

  // However the page came to be, it shows the game or a sentence: a page that has shown
  // neither after a while says what will help.
  setTimeout(function () {
    if (haveFrame) return;
    state.error = state.error || 'nothing shown';
    showSentence('The game has not started. Reload the page; if it stays like this, close ' +
                 'the tab and open the page again.', []);
  }, 20000);

  // --- Shared memory: 32-bit words, then the file slots as bytes. ----------------------
  var kinds = { keyDown: 1, keyUp: 2, pointer: 3, quit: 4, focusLost: 5, hold: 6, tap: 7,
                control: 8 };
  var layout = {
    signal: 0,       // bumped after every event; the worker sleeps on it
    written: 1,      // events written so far
    read: 2,         // events the worker has taken
    done: 3,         // 1 when the program has ended
    waitStats: 128,  // byte offset of four doubles: delays ended, when the last one ended,
                     // how many ended over 2 ms late, the latest
    ring: 64,        // first word of the event ring, 4 words an event
    ringEvents: 256,
    // The messages of the meeting server's WebSocket: bytes written and read so far
    // (words), and the ring's place and size (bytes; see platform/web/web_net.h).
    netWritten: 8,
    netRead: 9,
    net: 12288 + (4 << 20),
    netBytes: 256 << 10,
    // Each file: its write count and length (words), when it was written (byte offset of
    // a double, the worker's Date.now()) and its bytes.
    slots: {
      'vilppu.cfg': { seq: 4, length: 5, time: 160, offset: 8192, capacity: 4096 },
      'last.vlr': { seq: 6, length: 7, time: 168, offset: 12288, capacity: 4 << 20 },
    },
  };

  window.addEventListener('resize', layoutCanvas);
  document.addEventListener('fullscreenchange', layoutCanvas);
  layoutCanvas();

  if (!self.crossOriginIsolated || typeof SharedArrayBuffer === 'undefined') {
    if (!isolateByServiceWorker()) cannotIsolate();
    return;
  }

  var shared = new SharedArrayBuffer(layout.net + layout.netBytes);
  var ctl = new Int32Array(shared);
  var sharedBytes = new Uint8Array(shared);
  // The delays the program waited out: how many, and when the last one ended (in the
  // worker's clock), for measuring the game's speed.
  state.delays = function () {
    var stats = new Float64Array(shared, layout.waitStats, 4);
    return { count: stats[0], lastMs: stats[1], lateOver2Ms: stats[2], mostLateMs: stats[3] };
  };

  function send(kind, a, b, c) {
    var written = Atomics.load(ctl, layout.written);
    if (written - Atomics.load(ctl, layout.read) >= layout.ringEvents) return;  // full
    var at = layout.ring + (written % layout.ringEvents) * 4;
    Atomics.store(ctl, at, kind);
    Atomics.store(ctl, at + 1, a | 0);
    Atomics.store(ctl, at + 2, b | 0);
    Atomics.store(ctl, at + 3, c | 0);
    Atomics.store(ctl, layout.written, written + 1);
    Atomics.add(ctl, layout.signal, 1);
    Atomics.notify(ctl, layout.signal);
  }

  // --- The meeting server: a WebSocket that the page holds for the program, which blocks
  // in its waits. Each message, both ways, is one datagram: the server's port (two bytes,
  // little-endian) and the datagram's bytes. -----------------------------------------------
  var socket = null;

  // A message that came: into the ring as its length and its bytes, and the worker woken.
  // With no room for it, it is lost, as a datagram is.
  function netArrived(data) {
    if (!(data instanceof ArrayBuffer) || data.byteLength < 2 || data.byteLength > 0xffff) return;
    var written = Atomics.load(ctl, layout.netWritten);
    var used = (written - Atomics.load(ctl, layout.netRead)) >>> 0;
    var record = new Uint8Array(2 + data.byteLength);
    record[0] = data.byteLength & 0xff;
    record[1] = data.byteLength >> 8;
    record.set(new Uint8Array(data), 2);
    if (used + record.length > layout.netBytes) return;
    var at = (written >>> 0) % layout.netBytes;
    var first = Math.min(record.length, layout.netBytes - at);
    sharedBytes.set(record.subarray(0, first), layout.net + at);
    sharedBytes.set(record.subarray(first), layout.net);
    Atomics.store(ctl, layout.netWritten, (written + record.length) | 0);
    Atomics.add(ctl, layout.signal, 1);
    Atomics.notify(ctl, layout.signal);
  }

  function netSend(port, data) {
    if (!socket || socket.readyState !== WebSocket.OPEN) return;
    var message = new Uint8Array(2 + data.length);
    message[0] = port & 0xff;
    message[1] = (port >> 8) & 0xff;
    message.set(data, 2);
    socket.send(message.buffer);
  }

  function closeSocket() {
    if (!socket) return;
    var s = socket;
    socket = null;
    state.socket = null;
    s.onopen = s.onmessage = s.onclose = s.onerror = null;
    s.close();
  }

  // --- The browser's storage: one record per file, { bytes, time }, each written whole.
  // Every tab of the page shares it; of two copies of a file the one written later wins,
  // whichever tab or journal it comes from. ---------------------------------------------
  var db = null;
  var storedSeq = {};
  var files = {};  // the newest copy of each file this page knows: name -> { bytes, time }

  function openStorage() {
    return new Promise(function (resolve) {
      var request;
      try {
        request = indexedDB.open('vilppu', 1);
      } catch (e) {
        resolve(null);
        return;
      }
      request.onupgradeneeded = function () {
        request.result.createObjectStore('files');
      };
      request.onsuccess = function () {
        resolve(request.result);
      };
      request.onerror = function () {
        resolve(null);
      };
    });
  }

  // A stored record as { bytes, time }; an older page kept the bytes alone (time 0).
  function asFile(record) {
    if (record instanceof Uint8Array) return { bytes: record, time: 0 };
    if (record && record.bytes instanceof Uint8Array) {
      return { bytes: record.bytes, time: Number(record.time) || 0 };
    }
    return null;
  }

  function loadFiles() {
    return new Promise(function (resolve) {
      var found = {};
      if (!db) {
        resolve(found);
        return;
      }
      var tx = db.transaction('files', 'readonly');
      var store = tx.objectStore('files');
      Object.keys(layout.slots).forEach(function (name) {
        var r = store.get(name);
        r.onsuccess = function () {
          var f = asFile(r.result);
          if (f) found[name] = f;
        };
      });
      tx.oncomplete = function () {
        resolve(found);
      };
      tx.onerror = tx.onabort = function () {
        resolve(found);
      };
    });
  }

  function remember(name, file) {
    if (!files[name] || files[name].time <= file.time) files[name] = file;
  }

  // Writes a copy of a file unless the stored one is newer, in one transaction.
  function putNewer(name, file, done) {
    if (!db) return;
    try {
      var tx = db.transaction('files', 'readwrite');
      var store = tx.objectStore('files');
      var r = store.get(name);
      r.onsuccess = function () {
        var old = asFile(r.result);
        if (!old || old.time <= file.time) store.put({ bytes: file.bytes, time: file.time }, name);
        // Written now: a closing page may not live to see an idle transaction end.
        if (tx.commit) tx.commit();
      };
      tx.oncomplete = function () {
        state.stored++;
        if (done) done();
      };
    } catch (e) {
      // Storage full or gone: the game goes on without keeping the file.
    }
  }

  function storeFile(name, seq, bytes, time) {
    if ((storedSeq[name] || 0) >= seq) return;
    storedSeq[name] = seq;
    var file = { bytes: new Uint8Array(bytes), time: time };
    remember(name, file);
    putNewer(name, file);
  }

  // A page that is being closed may not live to see its storage transaction commit. What
  // it writes then also goes into a journal in the page's synchronous storage, with the
  // time the file was written; the next visit moves it into the browser's storage, unless
  // a newer copy is stored there, and clears it.
  var journal = 'vilppu.journal.';

  function toJournal(name, file) {
    try {
      var text = '';
      for (var i = 0; i < file.bytes.length; ++i) text += String.fromCharCode(file.bytes[i]);
      localStorage.setItem(journal + name, file.time + ' ' + btoa(text));
    } catch (e) {
      // No room or no storage: the transaction may still make it.
    }
  }

  function fromJournal(found) {
    Object.keys(layout.slots).forEach(function (name) {
      var text = null;
      try {
        text = localStorage.getItem(journal + name);
      } catch (e) {
        return;
      }
      if (text === null) return;
      var space = text.indexOf(' ');
      var time = space > 0 ? Number(text.slice(0, space)) || 0 : 0;
      var raw = atob(text.slice(space + 1)), bytes = new Uint8Array(raw.length);
      for (var i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
      var clear = function () {
        // Another page may have put a newer journal there meanwhile: that one stays.
        if (localStorage.getItem(journal + name) === text) localStorage.removeItem(journal + name);
      };
      if (found[name] && found[name].time > time) {
        clear();
        return;
      }
      found[name] = { bytes: bytes, time: time };
      if (db) {
        putNewer(name, found[name], clear);
      }
    });
    return found;
  }

  // Files that the worker wrote but whose messages the page has not handled yet.
  function storeSlots() {
    Object.keys(layout.slots).forEach(function (name) {
      var slot = layout.slots[name];
      var seq = Atomics.load(ctl, slot.seq);
      if (seq > (storedSeq[name] || 0)) {
        var length = Atomics.load(ctl, slot.length);
        var file = { bytes: sharedBytes.slice(slot.offset, slot.offset + length),
                     time: new Float64Array(shared, slot.time, 1)[0] };
        toJournal(name, file);
        storeFile(name, seq, file.bytes, file.time);
      }
    });
  }

  // --- The speaker: a square wave, faded in and out over 2 ms. The audio context rests
  // (suspended) a fifth of a second after the last tone, so that silence costs nothing
  // (the game's tones come seconds apart: the start tone, a new target); a tone
  // that comes while it wakes up is played when it is awake, with the tones after it at
  // their own distances, so that none is cut short. ------------------------------------
  var audio = null, oscillator = null, gain = null, silenceTimer = 0, level = 0;
  var volume = 0.15;
  var waking = null;  // tones [hz, ms] that came while the context woke up

  function restSoon() {
    clearTimeout(silenceTimer);
    silenceTimer = setTimeout(function () {
      if (audio && !oscillator && !waking && audio.state === 'running') audio.suspend();
    }, 200);
  }

  function watchAudio() {
    state.audio = audio.state;
    audio.onstatechange = function () {
      state.audio = audio.state;
    };
  }

  function wakeAudio() {
    if (!audio) {
      try {
        audio = new AudioContext();
      } catch (e) {
        return;
      }
      watchAudio();
      // Made in a key's handler, it runs: until a tone comes, it may rest.
      restSoon();
    }
  }

  function setTone(hz, t) {
    if (hz > 0) {
      if (!oscillator) {
        oscillator = audio.createOscillator();
        oscillator.type = 'square';
        gain = audio.createGain();
        gain.gain.setValueAtTime(0, t);
        oscillator.connect(gain).connect(audio.destination);
        oscillator.start(t);
        level = 0;
      }
      oscillator.frequency.setValueAtTime(Math.min(hz, audio.sampleRate / 2), t);
      gain.gain.cancelScheduledValues(t);
      gain.gain.setValueAtTime(level, t);
      gain.gain.linearRampToValueAtTime(volume, t + 0.002);
      level = volume;
    } else if (oscillator) {
      gain.gain.cancelScheduledValues(t);
      gain.gain.setValueAtTime(level, t);
      gain.gain.linearRampToValueAtTime(0, t + 0.002);
      oscillator.stop(t + 0.005);
      oscillator = null;
      level = 0;
      restSoon();
    }
  }

  function tone(hz) {
    state.tones++;
    if (!audio) return;
    clearTimeout(silenceTimer);
    if (waking) {
      waking.push([hz, performance.now()]);
      return;
    }
    if (audio.state === 'running') {
      setTone(hz, audio.currentTime);
      return;
    }
    if (hz <= 0 && !oscillator) return;
    waking = [[hz, performance.now()]];
    audio.resume().then(function () {
      var list = waking, t0 = audio.currentTime + 0.002;
      waking = null;
      list.forEach(function (e) {
        setTone(e[0], t0 + (e[1] - list[0][1]) / 1000);
      });
      if (!oscillator) restSoon();
    }, function () {
      waking = null;
    });
  }

  // --- Keyboard and pointer. ----------------------------------------------------------
  var keyIndex = new Map();
  var ended = false;
  var worker = null;

  function modifierBits(e) {
    return (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) |
           (e.getModifierState && e.getModifierState('CapsLock') ? 8 : 0) |
           (e.getModifierState && e.getModifierState('NumLock') ? 16 : 0);
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().catch(function () {});
    }
  }

  function onKey(e) {
    var down = e.type === 'keydown';
    if (down && e.altKey && (e.code === 'Enter' || e.code === 'NumpadEnter')) {
      e.preventDefault();
      if (!e.repeat) toggleFullscreen();
      return;
    }
    if (ended) return;
    var key = keyIndex.get(e.code);
    if (key === undefined) return;
    // The game's keys do nothing in the page (no scrolling, no focus moves); with Ctrl,
    // Alt or the system key they stay the browser's shortcuts as well.
    if (!(e.ctrlKey || e.altKey || e.metaKey)) e.preventDefault();
    if (down) {
      wakeAudio();
      if (!message.hidden) say('');
      // The host repeats a held key at the PC's own rate.
      if (!e.repeat) send(kinds.keyDown, key, modifierBits(e), 0);
    } else {
      send(kinds.keyUp, key, modifierBits(e), 0);
    }
  }

  function onPointer(e) {
    if (ended) return;
    if (e.type === 'pointerdown') wakeAudio();
    var r = canvas.getBoundingClientRect();
    if (r.width <= 0 || r.height <= 0) return;
    var fx = Math.min(Math.max((e.clientX - r.left) / r.width, 0), 65535 / 65536);
    var fy = Math.min(Math.max((e.clientY - r.top) / r.height, 0), 65535 / 65536);
    send(kinds.pointer, Math.floor(fx * 65536), Math.floor(fy * 65536), e.buttons & 7);
  }

  // --- The page's buttons: beside or below the picture where the window leaves room
  // for them, else behind a small button in the picture's bottom right corner (which the
  // game leaves empty: the text screens' bottom bar is blank there), shown while the
  // pointer moves; never over the status line at the top. The buttons are a row or a
  // column of their own, so that more can stand among them.

  function toolsRowHeight() {
    tools.classList.remove('column', 'panel');
    return tools.offsetHeight;
  }

  // Places the buttons; returns where they stand when they stand outside the picture.
  function placeTools(w, h, pic, pad) {
    tools.style.left = tools.style.top = tools.style.right = tools.style.bottom = '';
    tools.classList.remove('panel');
    tools.classList.add('column');
    var tw = tools.offsetWidth, th = tools.offsetHeight;
    var rightRoom = w - pic.x - pic.w, belowRoom = h - pic.y - pic.h;
    var mode = controlMode(w, h, pic, pad);
    var taken = null;
    if (mode === 'below') {
      // Under the picture, above the controls.
      toolsMode = 'below';
      var rh = toolsRowHeight();
      tools.style.right = margin + 'px';
      tools.style.top = pic.y + pic.h + margin + 'px';
      taken = { x: 0, y: pic.y + pic.h, w: w, h: rh + 2 * margin };
    } else if (rightRoom >= tw + 2 * margin &&
               (mode !== 'sides' || th + pad.colH + 2 * margin <= h)) {
      toolsMode = 'beside';
      tools.style.right = margin + 'px';
      tools.style.top = margin + 'px';
      taken = { x: w - tw - 2 * margin, y: 0, w: tw + 2 * margin, h: th + 2 * margin };
    } else if (belowRoom >= toolsRowHeight() + 2 * margin) {
      toolsMode = 'below';
      tools.style.right = margin + 'px';
      tools.style.bottom = margin + 'px';
    } else {
      // Behind the corner button, opening upwards from it.
      toolsMode = 'corner';
      tools.classList.add('column', 'panel');
      menuButton.hidden = false;
      var mw = menuButton.offsetWidth || 32, mh = menuButton.offsetHeight || 24;
      var mx = pic.x + pic.w - mw - margin, my = pic.y + pic.h - mh - margin;
      if (rightRoom >= mw + 2 * margin) {
        // The margin beside the picture has room for the button at least.
        mx = w - mw - margin;
        my = margin;
        tools.style.top = my + mh + margin + 'px';
      } else {
        tools.style.bottom = h - my + margin + 'px';
        taken = { x: mx, y: my, w: mw + margin, h: mh + margin, corner: true };
      }
      place(menuButton, mx, my);
      tools.style.right = w - (mx + mw) + 'px';
    }
    var corner = toolsMode === 'corner';
    menuButton.hidden = !corner;
    menuButton.classList.toggle('shown', corner && (touchScreen() || toolsTimer !== 0));
    tools.classList.toggle('hidden', corner && !tools.classList.contains('open'));
    if (!corner) tools.classList.remove('open');
    return taken;
  }

  function showToolsAWhile() {
    if (toolsMode !== 'corner') return;
    menuButton.classList.add('shown');
    clearTimeout(toolsTimer);
    toolsTimer = setTimeout(function () {
      toolsTimer = 0;
      if (toolsMode !== 'corner' || touchScreen()) return;
      if (menuButton.matches(':hover') || tools.matches(':hover')) {
        showToolsAWhile();
        return;
      }
      if (!tools.classList.contains('open')) menuButton.classList.remove('shown');
    }, 2000);
  }

  function openTools(open) {
    tools.classList.toggle('open', open);
    tools.classList.toggle('hidden', toolsMode === 'corner' && !open);
  }

  menuButton.addEventListener('click', function () {
    menuButton.blur();
    openTools(!tools.classList.contains('open'));
  });
  tools.addEventListener('click', function (e) {
    // A choice made closes the corner's buttons again.
    if (toolsMode === 'corner' && e.target.tagName === 'BUTTON') openTools(false);
  });

  // --- The worms' controls on a touch screen, in play: for each worm a pad of the four
  // directions (a thumb on it steers by where it is, and may slide) and a jump button.
  // With one player Vilppu's pad stands left and his jump right; with two, Sulo's set
  // left and Vilppu's right. Outside the picture where the window leaves room (below it
  // upright, beside it on its side), else over its bottom corners, see-through. ------

  // The controls' sizes: a pad of 3 x 3 thumbs of b pixels, at most `most`.
  function controlSizes(w, h, most) {
    var two = players === 2;
    var b = Math.max(36, Math.min(most || 72, Math.floor(Math.min(w, h) / 7)));
    var rowWidth = function (k) {
      var set = 3 * k + margin + Math.round(1.5 * k);
      return two ? 2 * set + 4 * margin : set + 2 * margin;
    };
    while (b > 24 && rowWidth(b) > w) --b;
    var jump = Math.round(1.5 * b);
    return { b: b, jump: jump, two: two, row: 3 * b + 2 * margin, colW: 3 * b + 2 * margin,
             colH: (two ? 3 * b + margin + jump : 3 * b) + 2 * margin };
  }

  function controlMode(w, h, pic, pad) {
    if (!pad) return null;
    if (pic.y === 0 && h - pic.h >= pad.row + toolsRowHeight() + 3 * margin) return 'below';
    // Beside the picture, with thumbs as large as its margins allow (and not too small).
    var most = Math.floor((pic.x - 2 * margin) / 3);
    if (most >= 36) {
      var side = controlSizes(w, h, most);
      if (h >= side.colH) {
        Object.keys(side).forEach(function (k) {
          pad[k] = side[k];
        });
        return 'sides';
      }
    }
    return 'over';
  }

  function placeControls(w, h, pic, pad, taken) {
    var mode = controlMode(w, h, pic, pad);
    controls.hidden = !mode;
    if (!mode) return;
    var b = pad.b, j = pad.jump, two = pad.two;
    controls.classList.toggle('over', mode === 'over');
    controlEls.pad[1].hidden = controlEls.jump[1].hidden = !two;
    // The left set and the right set: each a pad and a jump button, or one of them.
    var left = two ? [controlEls.pad[1], controlEls.jump[1]] : [controlEls.pad[0]];
    var right = two ? [controlEls.pad[0], controlEls.jump[0]] : [controlEls.jump[0]];
    controls.style.setProperty('--b', b + 'px');
    var size = function (el) {
      return el.classList.contains('pad') ? 3 * b : j;
    };
    if (mode === 'sides') {
      // A column in each margin, from the bottom up: the pad, the jump above it.
      [[left, pic.x / 2], [right, pic.x + pic.w + (w - pic.x - pic.w) / 2]].forEach(function (c) {
        var y = h - margin;
        c[0].forEach(function (el) {
          var k = size(el);
          y -= k;
          place(el, c[1] - k / 2, y, k, k);
          y -= margin;
        });
      });
      return;
    }
    // A row at each side, pads outermost, the jump buttons beside them; below the
    // picture and its buttons, or over the picture's bottom (the right one above the
    // corner button).
    var top = mode === 'below' ? (taken ? taken.y + taken.h : pic.y + pic.h) : 0;
    var bottom = mode === 'below' ? h - margin : pic.y + pic.h - margin;
    var rowY = mode === 'below' ? top + Math.max(0, (bottom - top - 3 * b) / 2) : bottom - 3 * b;
    var x = mode === 'below' ? margin : pic.x + margin;
    left.forEach(function (el) {
      var k = size(el);
      place(el, x, rowY + (3 * b - k) / 2, k, k);
      x += k + margin;
    });
    x = mode === 'below' ? w - margin : pic.x + pic.w - margin;
    var lift = mode === 'over' && taken && taken.corner ? taken.h : 0;
    right.forEach(function (el) {
      var k = size(el);
      x -= k;
      var y = rowY + (3 * b - k) / 2;
      if (lift) y = Math.min(y, pic.y + pic.h - lift - margin - k);
      place(el, x, y, k, k);
      x -= margin;
    });
  }

  // Shown in play only (the play field's frames), not while a replay is watched.
  function showControls() {
    controls.classList.toggle('play', state.size === '640x480' && !state.watching);
  }

  // Which of a pad's directions a point of it means (0 up, 1 down, 2 left, 3 right), -1
  // in its very middle.
  function padAction(el, e) {
    var r = el.getBoundingClientRect();
    var dx = e.clientX - (r.left + r.width / 2), dy = e.clientY - (r.top + r.height / 2);
    if (Math.abs(dx) < r.width / 10 && Math.abs(dy) < r.height / 10) return -1;
    if (Math.abs(dx) > Math.abs(dy)) return dx > 0 ? 3 : 2;
    return dy > 0 ? 1 : 0;
  }

  function controlPressed(el, set, action) {
    if (el.action === action) return;
    if (el.action >= 0) send(kinds.control, set, el.action, 0);
    el.action = action;
    if (action >= 0) send(kinds.control, set, action, 1);
  }

  [0, 1].forEach(function (set) {
    var pad = controlEls.pad[set], jump = controlEls.jump[set];
    pad.action = jump.action = -1;
    pad.addEventListener('pointerdown', function (e) {
      e.preventDefault();
      wakeAudio();
      pad.setPointerCapture(e.pointerId);
      controlPressed(pad, set, padAction(pad, e));
    });
    pad.addEventListener('pointermove', function (e) {
      if (pad.action !== -1 || e.buttons) controlPressed(pad, set, padAction(pad, e));
    });
    jump.addEventListener('pointerdown', function (e) {
      e.preventDefault();
      wakeAudio();
      jump.setPointerCapture(e.pointerId);
      controlPressed(jump, set, 4);
    });
    ['pointerup', 'pointercancel', 'lostpointercapture'].forEach(function (type) {
      pad.addEventListener(type, function () {
        controlPressed(pad, set, -1);
      });
      jump.addEventListener(type, function () {
        controlPressed(jump, set, -1);
      });
    });
  });

  window.addEventListener('keydown', onKey, true);
  window.addEventListener('keyup', onKey, true);
  window.addEventListener('blur', function () {
    send(kinds.focusLost, 0, 0, 0);
  });
  canvas.addEventListener('pointermove', onPointer);
  canvas.addEventListener('pointerdown', function (e) {
    canvas.setPointerCapture(e.pointerId);
    if (e.pointerType === 'touch' || e.pointerType === 'pen') {
      if (!touchSeen) {
        touchSeen = true;
        layoutCanvas();
      }
      // A tap is a key where the program waits for any key; the pointer's click as well,
      // for the menu.
      if (!ended) send(kinds.tap, 0, 0, 0);
    }
    onPointer(e);
  });
  canvas.addEventListener('pointerup', onPointer);
  canvas.addEventListener('contextmenu', function (e) {
    e.preventDefault();
  });
  window.addEventListener('pointermove', showToolsAWhile);
  fullscreenButton.addEventListener('click', function () {
    fullscreenButton.blur();
    toggleFullscreen();
  });

  // Who steers Sulo when one plays, kept in the browser's storage. The program takes it
  // when it starts (its replay records it), so a new choice plays from the next start.
  var opponentKey = 'vilppu.opponent';
  var opponent = 'faithful';
  try {
    if (localStorage.getItem(opponentKey) === 'strong') opponent = 'strong';
  } catch (e) {
    // no storage: the game's own opponent
  }
  opponentChoice.value = opponent;
  state.opponent = opponent;
  opponentChoice.addEventListener('change', function () {
    try {
      localStorage.setItem(opponentKey, opponentChoice.value);
    } catch (e) {
      // kept for this page only
    }
    opponentChoice.blur();
    say(opponentChoice.value === opponent ? ''
        : 'The new computer opponent plays from the next start: reload the page.');
  });

  // A hidden page holds the machine, as a suspended PC would: nothing moves while the
  // player looks elsewhere, and it goes on where it was when the page is shown again.
  document.addEventListener('visibilitychange', function () {
    var hidden = document.visibilityState === 'hidden';
    send(kinds.hold, hidden ? 1 : 0, 0, 0);
    if (audio && hidden && audio.state === 'running') audio.suspend();
    if (audio && !hidden && oscillator) audio.resume();
  });

  // Leaving the page is the window's close button: the program saves its settings, and
  // the page takes them from the shared memory, since no message can arrive any more.
  // A page kept for the browser's Back button starts afresh when it is shown again: its
  // program has ended.
  function quitProgram(ms) {
    if (!worker || Atomics.load(ctl, layout.done) !== 0) return;
    send(kinds.quit, 0, 0, 0);
    var until = performance.now() + ms;
    while (Atomics.load(ctl, layout.done) === 0 && performance.now() < until) {
      // The worker answers within milliseconds.
    }
  }
  window.addEventListener('pagehide', function () {
    if (!db) return;
    if (!ended) quitProgram(500);
    storeSlots();
  });
  // --- Replays: the last recorded run to save, a chosen one to watch. ------------------
  saveButton.addEventListener('click', function () {
    saveButton.blur();
    if (worker) storeSlots();
    var file = files['last.vlr'];
    if (!file || !file.bytes.length) {
      say('No match has been recorded here yet: a run is recorded when the game ends.');
      return;
    }
    var url = URL.createObjectURL(new Blob([file.bytes], { type: 'application/octet-stream' }));
    var a = document.createElement('a');
    a.href = url;
    a.download = 'last.vlr';
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(function () {
      URL.revokeObjectURL(url);
    }, 10000);
  });
  watchButton.addEventListener('click', function () {
    watchButton.blur();
    chooser.value = '';
    chooser.click();
  });
  chooser.addEventListener('change', function () {
    if (chooser.files && chooser.files[0]) watchFile(chooser.files[0]);
  });
  window.addEventListener('dragover', function (e) {
    e.preventDefault();
  });
  window.addEventListener('drop', function (e) {
    e.preventDefault();
    var f = e.dataTransfer && e.dataTransfer.files && e.dataTransfer.files[0];
    if (f) watchFile(f);
  });

  function watchFile(file) {
    file.arrayBuffer().then(function (buffer) {
      // The game ends as by the close button (its settings are kept), and the recording
      // is shown by a program of its own.
      stopWorker();
      say('');
      startWorker(new Uint8Array(buffer));
    }, function () {
      say('The file ' + file.name + ' could not be read.');
    });
  }

  // --- The worker. --------------------------------------------------------------------
  var running = false;  // the program has sent a frame

  function onMessage(e) {
    var m = e.data;
    switch (m.t) {
      case 'frame':
        // The game runs: a later failure of this tab may try the service worker again.
        if (!running) {
          running = true;
          unmark();
        }
        showFrame(m);
        break;
      case 'tone':
        tone(m.hz);
        break;
      case 'keys':
        m.names.split(' ').forEach(function (name, i) {
          if (name) keyIndex.set(name, i);
        });
        break;
      case 'file':
        storeFile(m.name, m.seq, m.bytes, m.time);
        break;
      case 'value':
        if (m.name === 'players' && players !== m.value) {
          players = m.value;
          state.players = m.value;
          layoutCanvas();
        }
        break;
      case 'tell':
        state.told = m.text;
        say(m.text);
        break;
      case 'net':
        netSend(m.port, m.data);
        break;
      case 'log':
        (m.error ? console.error : console.log)(m.text);
        break;
      case 'exit':
        state.exitStatus = m.status;
        tone(0);
        if (state.watching || state.online) {
          // After a replay or a network match the game starts again; the last line stays
          // on view.
          if (state.online) state.onlineEnded = { mode: state.online, status: m.status };
          closeSocket();
          stopWorker();
          startWorker(null);
          break;
        }
        ended = true;
        say('The game has ended' + (m.status ? ' (status ' + m.status + ')' : '') +
            '. Reload the page to play again.');
        break;
      case 'error':
        ended = true;
        state.error = m.text;
        if (m.loading) {
          console.error('vilppu: the module vilppu.wasm could not be had: ' + m.text);
          showSentence('The game could not be loaded: its module vilppu.wasm is missing or ' +
                       'damaged. Build the page again (scripts/web.sh) and serve all of its ' +
                       'folder, with', startIt);
        } else {
          say('The game stopped: ' + m.text);
        }
        break;
    }
  }

  function stopWorker() {
    if (!worker) return;
    if (!state.watching && !state.online) quitProgram(1000);
    storeSlots();
    worker.terminate();
    worker = null;
  }

  // The game, or with `watch` the recording to show, or with `online` a network match
  // ({mode, code, port}) through the WebSocket open in `socket`.
  function startWorker(watch, online) {
    Atomics.store(ctl, layout.written, 0);
    Atomics.store(ctl, layout.read, 0);
    Atomics.store(ctl, layout.done, 0);
    Atomics.store(ctl, layout.netWritten, 0);
    Atomics.store(ctl, layout.netRead, 0);
    ended = false;
    state.watching = !!watch;
    state.online = online ? online.mode : null;
    showControls();
    state.exitStatus = null;
    var saved = {};
    Object.keys(files).forEach(function (name) {
      saved[name] = files[name].bytes;
    });
    worker = new Worker('vilppu.js');
    worker.onmessage = onMessage;
    worker.onerror = function (e) {
      // A host that sends the headers with the page but not with the worker's script
      // (a common half set-up): the service worker sends them with every file.
      if (state.frames === 0 && isolateByServiceWorker()) return;
      ended = true;
      state.error = e.message || 'worker failed';
      showSentence('The game could not be loaded: its script vilppu.js is missing or was ' +
                   'refused. Serve all of the page\'s folder, with', startIt);
    };
    worker.postMessage({ t: 'start', shared: shared, layout: layout, files: saved,
                         watch: watch, opponent: opponent, online: online || null });
  }

  // A network match through a meeting server: the page's form calls
  // vilppuOnline.start({server: 'ws://HOST:PORT' or 'wss://...', mode: 'host', 'join' or
  // 'watch', code: 'ABCD-EFGH' to join or watch, port: the server's port}). The game under
  // way ends as by the close button; the program starts once the server has answered, and
  // a connection that cannot be made or that ends is told in one line.
  var onlineModes = { host: true, join: true, watch: true };
  window.vilppuOnline = {
    start: function (options) {
      var o = options || {};
      if (!onlineModes[o.mode]) throw new Error('vilppuOnline.start: mode is host, join or watch');
      var port = Number(o.port) || 7475;
      if (port < 1 || port > 65535 || port !== Math.floor(port)) throw new Error('vilppuOnline.start: no such port ' + o.port);
      var online = { mode: o.mode, code: String(o.code || ''), port: port };
      state.onlineEnded = null;
      closeSocket();
      stopWorker();
      var s;
      try {
        s = new WebSocket(o.server, 'vilppu-meet');
      } catch (e) {
        say('The meeting server\'s address is not one a page can reach: ' + o.server);
        startWorker(null);
        return;
      }
      socket = s;
      s.binaryType = 'arraybuffer';
      state.socket = 'connecting';
      var opened = false;
      say('Connecting to the meeting server ' + o.server + '...');
      s.onopen = function () {
        opened = true;
        state.socket = 'open';
        say('');
        startWorker(null, online);
      };
      s.onmessage = function (e) {
        netArrived(e.data);
      };
      s.onerror = function () {
        state.socket = 'error';
      };
      s.onclose = function () {
        socket = null;
        state.socket = 'closed';
        if (!opened) {
          say('The meeting server ' + o.server + ' could not be reached.');
          startWorker(null);
        } else {
          // Nothing more can come or go: the program ends as by the close button, with
          // its recording kept, and the game starts again.
          say('The meeting server closed the connection.');
          if (worker && !ended) send(kinds.quit, 0, 0, 0);
        }
      };
    },
  };

  openStorage().then(function (opened) {
    db = opened;
    return loadFiles();
  }).then(function (found) {
    found = fromJournal(found);
    Object.keys(found).forEach(function (name) {
      remember(name, found[name]);
    });
    startWorker(null);
  });
})();
