// The page: starts the game's worker, hands it the keyboard and the pointer through
// shared memory, shows its frames in the canvas 4:3 and sharp, plays its speaker and keeps
// its settings file in the browser's storage.
'use strict';

(function () {
  var canvas = document.getElementById('screen');
  var message = document.getElementById('message');
  var fullscreenButton = document.getElementById('fullscreen');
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
    stored: 0,
    size: null,  // the size of the last frame the program sent
    sizes: [],   // every change of that size
  });

  function say(text) {
    message.textContent = text;
  }

  if (!self.crossOriginIsolated || typeof SharedArrayBuffer === 'undefined') {
    // The worker's waits need memory shared with the page, which a browser gives only to
    // a page served with cross-origin isolation.
    state.error = 'not cross-origin isolated';
    say('This page must be served with the headers Cross-Origin-Opener-Policy: same-origin ' +
        'and Cross-Origin-Embedder-Policy: require-corp (scripts/web.sh --serve does).');
    return;
  }

  // --- Shared memory: 32-bit words, then the file slots as bytes. ----------------------
  var kinds = { keyDown: 1, keyUp: 2, pointer: 3, quit: 4, focusLost: 5 };
  var layout = {
    signal: 0,       // bumped after every event; the worker sleeps on it
    written: 1,      // events written so far
    read: 2,         // events the worker has taken
    done: 3,         // 1 when the program has ended
    waitStats: 128,  // byte offset of four doubles: delays ended, when the last one ended,
                     // how many ended over 2 ms late, the latest
    ring: 64,        // first word of the event ring, 4 words an event
    ringEvents: 256,
    slots: {
      'vilppu.cfg': { seq: 4, length: 5, offset: 8192, capacity: 4096 },
      'last.vlr': { seq: 6, length: 7, offset: 12288, capacity: 4 << 20 },
    },
  };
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

  // --- The browser's storage: one record per file, each written whole. -----------------
  var db = null;
  var storedSeq = {};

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

  function loadFiles() {
    return new Promise(function (resolve) {
      var files = {};
      if (!db) {
        resolve(files);
        return;
      }
      var tx = db.transaction('files', 'readonly');
      var store = tx.objectStore('files');
      var names = Object.keys(layout.slots);
      names.forEach(function (name) {
        var r = store.get(name);
        r.onsuccess = function () {
          if (r.result instanceof Uint8Array) files[name] = r.result;
        };
      });
      tx.oncomplete = function () {
        resolve(files);
      };
      tx.onerror = tx.onabort = function () {
        resolve(files);
      };
    });
  }

  function storeFile(name, seq, data) {
    if (!db || (storedSeq[name] || 0) >= seq) return;
    storedSeq[name] = seq;
    try {
      var tx = db.transaction('files', 'readwrite');
      tx.objectStore('files').put(new Uint8Array(data), name);
      tx.oncomplete = function () {
        state.stored++;
      };
      if (tx.commit) tx.commit();
    } catch (e) {
      // Storage full or gone: the game goes on without keeping the file.
    }
  }

  // A page that is being closed may not live to see its storage transaction commit. What
  // it writes then also goes into a journal in the page's synchronous storage, which the
  // next visit moves into the browser's storage and clears.
  var journal = 'vilppu.journal.';

  function toJournal(name, data) {
    try {
      var text = '';
      for (var i = 0; i < data.length; ++i) text += String.fromCharCode(data[i]);
      localStorage.setItem(journal + name, btoa(text));
    } catch (e) {
      // No room or no storage: the transaction may still make it.
    }
  }

  function fromJournal(files) {
    Object.keys(layout.slots).forEach(function (name) {
      var text = null;
      try {
        text = localStorage.getItem(journal + name);
      } catch (e) {
        return;
      }
      if (text === null) return;
      var raw = atob(text), data = new Uint8Array(raw.length);
      for (var i = 0; i < raw.length; ++i) data[i] = raw.charCodeAt(i);
      files[name] = data;
      if (!db) return;
      var tx = db.transaction('files', 'readwrite');
      tx.objectStore('files').put(data, name);
      tx.oncomplete = function () {
        localStorage.removeItem(journal + name);
      };
    });
    return files;
  }

  // Files that the worker wrote but whose messages the page has not handled yet.
  function storeSlots() {
    Object.keys(layout.slots).forEach(function (name) {
      var slot = layout.slots[name];
      var seq = Atomics.load(ctl, slot.seq);
      if (seq > (storedSeq[name] || 0)) {
        var length = Atomics.load(ctl, slot.length);
        var data = sharedBytes.slice(slot.offset, slot.offset + length);
        toJournal(name, data);
        storeFile(name, seq, data);
      }
    });
  }

  // --- The picture: 4:3, letterboxed, whole multiples blown up sharp, then smoothed. ---
  var source = document.createElement('canvas');
  var sourceCtx = source.getContext('2d', { alpha: false });
  var sharp = document.createElement('canvas');
  var sharpCtx = sharp.getContext('2d', { alpha: false });
  var haveFrame = false;
  var drawPending = false;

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
    scheduleDraw();
  }

  function draw() {
    drawPending = false;
    if (!haveFrame) return;
    var kx = Math.max(1, Math.floor(canvas.width / source.width));
    var ky = Math.max(1, Math.floor(canvas.height / source.height));
    var sw = source.width * kx, sh = source.height * ky;
    if (sw === canvas.width && sh === canvas.height) {
      ctx.imageSmoothingEnabled = false;
      ctx.drawImage(source, 0, 0, sw, sh);
    } else {
      if (sharp.width !== sw || sharp.height !== sh) {
        sharp.width = sw;
        sharp.height = sh;
      }
      sharpCtx.imageSmoothingEnabled = false;
      sharpCtx.drawImage(source, 0, 0, sw, sh);
      ctx.imageSmoothingEnabled = true;
      ctx.imageSmoothingQuality = 'low';
      ctx.drawImage(sharp, 0, 0, canvas.width, canvas.height);
    }
    if (state.firstFrameMs === null) state.firstFrameMs = performance.now();
    state.frames++;
  }

  function scheduleDraw() {
    if (drawPending) return;
    drawPending = true;
    requestAnimationFrame(draw);
  }

  function showFrame(m) {
    if (source.width !== m.width || source.height !== m.height) {
      source.width = m.width;
      source.height = m.height;
    }
    state.size = m.width + 'x' + m.height;
    if (state.sizes[state.sizes.length - 1] !== state.size) state.sizes.push(state.size);
    var rows = m.last - m.first;
    sourceCtx.putImageData(new ImageData(new Uint8ClampedArray(m.px), m.width, rows), 0, m.first);
    haveFrame = true;
    scheduleDraw();
  }

  // --- The speaker: a square wave, faded in and out over 2 ms. ------------------------
  var audio = null, oscillator = null, gain = null, silenceTimer = 0;
  var volume = 0.15;

  function wakeAudio() {
    if (!audio) {
      try {
        audio = new AudioContext();
      } catch (e) {
        return;
      }
    }
    if (audio.state === 'suspended') audio.resume();
  }

  function tone(hz) {
    state.tones++;
    if (!audio) return;
    var t = audio.currentTime;
    clearTimeout(silenceTimer);
    if (hz > 0) {
      if (audio.state === 'suspended') audio.resume();
      if (!oscillator) {
        oscillator = audio.createOscillator();
        oscillator.type = 'square';
        gain = audio.createGain();
        gain.gain.setValueAtTime(0, t);
        oscillator.connect(gain).connect(audio.destination);
        oscillator.start(t);
      }
      oscillator.frequency.setValueAtTime(Math.min(hz, audio.sampleRate / 2), t);
      gain.gain.cancelScheduledValues(t);
      gain.gain.setValueAtTime(gain.gain.value, t);
      gain.gain.linearRampToValueAtTime(volume, t + 0.002);
    } else if (oscillator) {
      gain.gain.cancelScheduledValues(t);
      gain.gain.setValueAtTime(gain.gain.value, t);
      gain.gain.linearRampToValueAtTime(0, t + 0.002);
      oscillator.stop(t + 0.005);
      oscillator = null;
      // A silent context still runs; let it rest until the next tone.
      silenceTimer = setTimeout(function () {
        if (!oscillator && audio.state === 'running') audio.suspend();
      }, 2000);
    }
  }

  // --- Keyboard and pointer. ----------------------------------------------------------
  var keyIndex = new Map();
  var ended = false;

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
    if (ended) return;
    var down = e.type === 'keydown';
    if (down && e.altKey && (e.code === 'Enter' || e.code === 'NumpadEnter')) {
      e.preventDefault();
      if (!e.repeat) toggleFullscreen();
      return;
    }
    var key = keyIndex.get(e.code);
    if (key === undefined) return;
    // The game's keys do nothing in the page (no scrolling, no focus moves); with Ctrl,
    // Alt or the system key they stay the browser's shortcuts as well.
    if (!(e.ctrlKey || e.altKey || e.metaKey)) e.preventDefault();
    if (down) {
      wakeAudio();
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
  fullscreenButton.addEventListener('click', function () {
    fullscreenButton.blur();
    toggleFullscreen();
  });
  window.addEventListener('resize', layoutCanvas);
  layoutCanvas();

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

  // Leaving the page is the window's close button: the program saves its settings, and
  // the page takes them from the shared memory, since no message can arrive any more.
  window.addEventListener('pagehide', function () {
    if (ended || !db) return;
    send(kinds.quit, 0, 0, 0);
    var until = performance.now() + 500;
    while (Atomics.load(ctl, layout.done) === 0 && performance.now() < until) {
      // The worker answers within milliseconds.
    }
    storeSlots();
  });

  // --- The worker. --------------------------------------------------------------------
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
        storeFile(m.name, m.seq, m.bytes);
        break;
      case 'log':
        (m.error ? console.error : console.log)(m.text);
        break;
      case 'exit':
        ended = true;
        state.exitStatus = m.status;
        tone(0);
        say('The game has ended' + (m.status ? ' (status ' + m.status + ')' : '') +
            '. Reload the page to play again.');
        break;
      case 'error':
        ended = true;
        state.error = m.text;
        say('The game stopped: ' + m.text);
        break;
    }
  }

  openStorage().then(function (opened) {
    db = opened;
    return loadFiles();
  }).then(function (files) {
    files = fromJournal(files);
    var worker = new Worker('vilppu.js');
    worker.onmessage = onMessage;
    worker.onerror = function (e) {
      state.error = e.message || 'worker failed';
      say('The game could not start: ' + state.error);
    };
    worker.postMessage({ t: 'start', shared: shared, layout: layout, files: files,
                         opponent: opponent });
  });
})();
