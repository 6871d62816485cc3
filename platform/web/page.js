// The page: starts the game's worker, hands it the keyboard and the pointer through
// shared memory, shows its frames in the canvas 4:3 and sharp, plays its speaker and keeps
// its settings file and its last recording in the browser's storage. It also saves that
// recording for the player and shows a recording the player chooses.
'use strict';

(function () {
  var canvas = document.getElementById('screen');
  var message = document.getElementById('message');
  var tools = document.getElementById('tools');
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
    stored: 0,
    size: null,  // the size of the last frame the program sent
    sizes: [],   // every change of that size
    audio: null, // the audio context's state: null before the first key, then running or
                 // suspended
    rects: 0,    // rectangles received
    pixels: 0,   // and their pixels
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
    canvas.style.width = cw + 'px';
    canvas.style.height = ch + 'px';
    canvas.style.left = Math.floor((w - cw) / 2) + 'px';
    canvas.style.top = Math.floor((h - ch) / 2) + 'px';
    var ratio = window.devicePixelRatio || 1;
    var pw = Math.max(1, Math.round(cw * ratio)), ph = Math.max(1, Math.round(ch * ratio));
    if (canvas.width !== pw || canvas.height !== ph) {
      canvas.width = pw;
      canvas.height = ph;
    }
    placeTools(w, h, cw, ch);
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
    if (state.sizes[state.sizes.length - 1] !== state.size) state.sizes.push(state.size);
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

  // --- Cross-origin isolation. The worker's waits need memory shared with the page, which
  // a browser gives only to a page served with two headers. A host that does not send them
  // gets them from the page's own service worker; the page loads itself once more to come
  // under it. -----------------------------------------------------------------------
  var reloadMark = 'vilppu.isolating';

  function canUseServiceWorker() {
    return window.isSecureContext && 'serviceWorker' in navigator &&
           location.protocol !== 'file:';
  }

  // Registers the service worker and loads the page again under it, once in a row; false
  // when that cannot help (no service workers here, or it was tried just before).
  function isolateByServiceWorker() {
    var tried = false;
    try {
      tried = sessionStorage.getItem(reloadMark) !== null;
    } catch (e) {
      tried = true;
    }
    if (tried || !canUseServiceWorker()) return false;
    navigator.serviceWorker.register('sw.js').then(function () {
      return navigator.serviceWorker.ready;
    }).then(function () {
      sessionStorage.setItem(reloadMark, '1');
      location.reload();
    }, function (e) {
      cannotIsolate();
    });
    return true;
  }

  function cannotIsolate() {
    state.error = 'not cross-origin isolated';
    if (location.protocol === 'file:') {
      showSentence('This page cannot start from a file: start it from a web server, with', startIt);
    } else if (!canUseServiceWorker()) {
      showSentence('This browser does not let the page share memory with the game here. ' +
                   'Serve the page from localhost or over https, with', startIt);
    } else {
      showSentence('The game needs its page served with the headers Cross-Origin-Opener-Policy: ' +
                   'same-origin and Cross-Origin-Embedder-Policy: require-corp, or started with',
                   startIt);
    }
  }

  // --- Shared memory: 32-bit words, then the file slots as bytes. ----------------------
  var kinds = { keyDown: 1, keyUp: 2, pointer: 3, quit: 4, focusLost: 5, hold: 6 };
  var layout = {
    signal: 0,       // bumped after every event; the worker sleeps on it
    written: 1,      // events written so far
    read: 2,         // events the worker has taken
    done: 3,         // 1 when the program has ended
    waitStats: 128,  // byte offset of four doubles: delays ended, when the last one ended,
                     // how many ended over 2 ms late, the latest
    ring: 64,        // first word of the event ring, 4 words an event
    ringEvents: 256,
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
  try {
    sessionStorage.removeItem(reloadMark);
  } catch (e) {
    // no session storage: nothing was marked
  }

  var shared = new SharedArrayBuffer(12288 + (4 << 20));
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
  // (suspended) after a second of silence, so that a quiet game costs nothing; a tone
  // that comes while it wakes up is played when it is awake, with the tones after it at
  // their own distances, so that none is cut short. ------------------------------------
  var audio = null, oscillator = null, gain = null, silenceTimer = 0, level = 0;
  var volume = 0.15;
  var waking = null;  // tones [hz, ms] that came while the context woke up

  function restSoon() {
    clearTimeout(silenceTimer);
    silenceTimer = setTimeout(function () {
      if (audio && !oscillator && !waking && audio.state === 'running') audio.suspend();
    }, 1000);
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

  // --- The page's buttons: beside the picture where the window leaves room for them,
  // else over it only while the pointer moves, so that they cover nothing of the game.
  var toolsTimer = 0, toolsBeside = false;

  function placeTools(w, h, cw, ch) {
    tools.style.flexDirection = 'column';
    tools.classList.add('column');
    var tw = tools.offsetWidth, th = tools.offsetHeight;
    var side = Math.floor((w - cw) / 2), below = Math.floor((h - ch) / 2);
    tools.style.left = tools.style.top = tools.style.right = tools.style.bottom = '';
    if (side >= tw + 12) {
      toolsBeside = true;
      tools.style.right = '6px';
      tools.style.top = '6px';
    } else {
      tools.style.flexDirection = 'row';
      tools.classList.remove('column');
      th = tools.offsetHeight;
      toolsBeside = below >= th + 12;
      tools.style.right = '6px';
      tools.style.bottom = toolsBeside ? '6px' : '';
      tools.style.top = toolsBeside ? '' : '6px';
    }
    tools.classList.toggle('hidden', !toolsBeside);
  }

  function showToolsAWhile() {
    if (toolsBeside) return;
    tools.classList.remove('hidden');
    clearTimeout(toolsTimer);
    toolsTimer = setTimeout(function () {
      if (!toolsBeside && !tools.matches(':hover')) tools.classList.add('hidden');
    }, 2000);
  }

  window.addEventListener('keydown', onKey, true);
  window.addEventListener('keyup', onKey, true);
  window.addEventListener('blur', function () {
    send(kinds.focusLost, 0, 0, 0);
  });
  canvas.addEventListener('pointermove', onPointer);
  canvas.addEventListener('pointerdown', function (e) {
    canvas.setPointerCapture(e.pointerId);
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
  window.addEventListener('pageshow', function (e) {
    if (e.persisted) location.reload();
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
  var triedWorkerAgain = false;

  function onMessage(e) {
    var m = e.data;
    switch (m.t) {
      case 'frame':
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
      case 'tell':
        state.told = m.text;
        say(m.text);
        break;
      case 'log':
        (m.error ? console.error : console.log)(m.text);
        break;
      case 'exit':
        state.exitStatus = m.status;
        tone(0);
        if (state.watching) {
          // After a replay the game starts again; the replay's last line stays on view.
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
    if (!state.watching) quitProgram(1000);
    storeSlots();
    worker.terminate();
    worker = null;
  }

  // The game, or with `watch` the recording to show.
  function startWorker(watch) {
    Atomics.store(ctl, layout.written, 0);
    Atomics.store(ctl, layout.read, 0);
    Atomics.store(ctl, layout.done, 0);
    ended = false;
    state.watching = !!watch;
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
      if (!triedWorkerAgain && state.frames === 0 && isolateByServiceWorker()) {
        triedWorkerAgain = true;
        return;
      }
      ended = true;
      state.error = e.message || 'worker failed';
      showSentence('The game could not be loaded: its script vilppu.js is missing or was ' +
                   'refused. Serve all of the page\'s folder, with', startIt);
    };
    worker.postMessage({ t: 'start', shared: shared, layout: layout, files: saved,
                         watch: watch, opponent: opponent });
  }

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
