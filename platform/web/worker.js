// The worker's side of the page (put in front of the program's script). The page starts
// the worker with the memory it shares with it and the saved files; the program then runs
// here, in one call of main that never returns to the worker's event loop: its waits
// block in Atomics.wait (see web_host.cpp), and everything it tells the page goes out as
// messages, which need no event loop to be sent.
'use strict';

var Module = typeof Module !== 'undefined' ? Module : {};

(function () {
  // The folder the program runs in: the shipped data files and the saved ones.
  var folder = '/game';
  var ctl = null;         // Int32Array over the shared memory
  var bytes = null;       // Uint8Array over the same
  var layout = null;      // where the ring and the file slots are (from the page)
  var seen = 0;           // the signal word as the worker last read it
  var saved = null;       // files from the browser's storage, name -> Uint8Array
  var watching = null;    // the recording to show (Uint8Array), when not playing
  var online = null;      // {mode, code, port}: a network match through the page's server
  var listening = false;  // the program has a socket open for the page's datagrams
  var ready = false;
  var opponent = 'faithful';  // who steers Sulo when one plays, chosen on the page
  var frame = null;       // the frame message being put together
  var kept = {};          // each file's bytes as the page has them: name -> Uint8Array

  function post(message, transfer) {
    self.postMessage(message, transfer || []);
  }

  Module.vilppuTakeEvents = function (out, max) {
    seen = Atomics.load(ctl, layout.signal);
    var written = Atomics.load(ctl, layout.written);
    var read = Atomics.load(ctl, layout.read);
    var n = 0;
    while (read !== written && n < max) {
      var at = layout.ring + (read % layout.ringEvents) * 4;
      for (var k = 0; k < 4; ++k) HEAP32[(out >> 2) + n * 4 + k] = Atomics.load(ctl, at + k);
      ++read;
      ++n;
    }
    Atomics.store(ctl, layout.read, read);
    return n;
  };

  Module.vilppuSleep = function (ms) {
    Atomics.wait(ctl, layout.signal, seen, ms);
  };

  // --- The page's datagrams (platform/web/web_net.h). The page writes each message its
  // WebSocket receives into the net ring; a datagram the program sends goes to the page
  // as a message of its own.
  function netWaiting() {
    return Atomics.load(ctl, layout.netWritten) !== Atomics.load(ctl, layout.netRead);
  }
  Module.vilppuNetCapacity = function () {
    return layout.netBytes;
  };
  // Copies the ring's new bytes to out (at most max) and returns how many.
  Module.vilppuTakeNet = function (out, max) {
    var written = Atomics.load(ctl, layout.netWritten);
    var read = Atomics.load(ctl, layout.netRead);
    var n = Math.min((written - read) >>> 0, max, layout.netBytes);
    var from = (read >>> 0) % layout.netBytes;
    var first = Math.min(n, layout.netBytes - from);
    HEAPU8.set(bytes.subarray(layout.net + from, layout.net + from + first), out);
    HEAPU8.set(bytes.subarray(layout.net, layout.net + n - first), out + first);
    Atomics.store(ctl, layout.netRead, (read + n) | 0);
    return n;
  };
  Module.vilppuSendNet = function (port, ptr, length) {
    var data = HEAPU8.slice(ptr, ptr + length);
    post({ t: 'net', port: port, data: data }, [data.buffer]);
  };
  // Sleeps until the page hands in anything (a datagram, input) or ms have passed.
  Module.vilppuNetWait = function (ms) {
    var now = Atomics.load(ctl, layout.signal);
    if (netWaiting()) return;
    Atomics.wait(ctl, layout.signal, now, ms);
  };
  Module.vilppuNetListen = function (on) {
    listening = !!on;
  };
  // Whether datagrams wait for a socket of the program's.
  Module.vilppuNetWaiting = function () {
    return listening && netWaiting() ? 1 : 0;
  };

  // A frame goes to the page as the rectangles that changed, in one message.
  Module.vilppuFrameBegin = function (width, height) {
    frame = { t: 'frame', width: width, height: height, rects: [] };
  };
  Module.vilppuFrameRect = function (x, y, w, h, ptr) {
    var px = HEAPU8.slice(ptr, ptr + w * h * 4);
    frame.rects.push({ x: x, y: y, w: w, h: h, px: px.buffer });
  };
  Module.vilppuFrameEnd = function () {
    post(frame, frame.rects.map(function (r) {
      return r.px;
    }));
    frame = null;
  };

  Module.vilppuTell = function (text) {
    post({ t: 'tell', text: text });
  };

  Module.vilppuTellValue = function (name, value) {
    post({ t: 'value', name: name, value: value });
  };

  Module.vilppuTimedWait = function (nowMs, lateMs) {
    var stats = new Float64Array(ctl.buffer, layout.waitStats, 4);
    stats[1] = nowMs;
    stats[0] += 1;
    if (lateMs > 2) stats[2] += 1;
    if (lateMs > stats[3]) stats[3] = lateMs;
  };

  Module.vilppuTone = function (hz) {
    post({ t: 'tone', hz: hz });
  };

  Module.vilppuFinish = function (status) {
    post({ t: 'exit', status: status });
    Atomics.store(ctl, layout.done, 1);
  };

  Module.print = function (text) {
    post({ t: 'log', text: text });
  };
  Module.printErr = function (text) {
    // Before the runtime is up the errors are those of a module that could not be had:
    // the page says that in one line.
    if (ready) post({ t: 'log', text: text, error: true });
  };
  Module.onAbort = function (what) {
    // Before the runtime is up, the module itself could not be had.
    post({ t: 'error', text: String(what), loading: !ready });
    if (ctl) Atomics.store(ctl, layout.done, 1);
  };

  // A file that the browser keeps: sent whole to the page after every write, and copied
  // into its slot in the shared memory, from where the page can take it even while it
  // is being closed and cannot receive messages any more.
  function persist(path) {
    var slash = path.lastIndexOf('/');
    var dir = slash > 0 ? path.slice(0, slash) : (slash === 0 ? '/' : FS.cwd());
    var name = path.slice(slash + 1);
    var slot = layout.slots[name];
    if (!slot || dir !== folder) return;
    var data;
    try {
      data = FS.readFile(folder + '/' + name);
    } catch (e) {
      return;
    }
    // A file written again as it was (the settings saved on leaving, as they were kept
    // when they changed) is no newer copy: it must not win over what another tab has
    // stored since.
    if (sameBytes(kept[name], data)) return;
    kept[name] = data;
    // When the file was written: of two copies (another tab's, a closing page's), the
    // newer one is kept.
    var time = Date.now();
    var seq = Atomics.load(ctl, slot.seq) + 1;
    if (data.length <= slot.capacity) {
      bytes.set(data, slot.offset);
      new Float64Array(ctl.buffer, slot.time, 1)[0] = time;
      Atomics.store(ctl, slot.length, data.length);
      Atomics.store(ctl, slot.seq, seq);
    }
    post({ t: 'file', name: name, seq: seq, bytes: data, time: time });
  }

  function sameBytes(a, b) {
    if (!a || a.length !== b.length) return false;
    for (var i = 0; i < a.length; ++i) {
      if (a[i] !== b[i]) return false;
    }
    return true;
  }

  function watchFiles() {
    // A file is whole when it is closed after writing, or when a finished temporary file
    // is renamed over it.
    var rename = FS.rename;
    FS.rename = function (from, to) {
      var r = rename.apply(this, arguments);
      persist(PATH_FS.resolve(to));
      return r;
    };
    var close = FS.close;
    FS.close = function (stream) {
      var writing = (stream.flags & 3) !== 0;
      var path = stream.path;
      var r = close.apply(this, arguments);
      if (writing && path) persist(path);
      return r;
    };
  }

  function start() {
    if (!ready || !saved) return;
    try {
      FS.mkdir(folder);
    } catch (e) {
      // made by the embedded data files
    }
    Object.keys(saved).forEach(function (name) {
      if (!layout.slots[name]) return;
      FS.writeFile(folder + '/' + name, saved[name]);
      kept[name] = saved[name];
    });
    FS.chdir(folder);
    post({ t: 'keys', names: UTF8ToString(Module._vilppu_key_names()) });
    if (watching) {
      FS.writeFile('/tmp/watch.vlr', watching);
      Module.callMain(['--replay', '/tmp/watch.vlr']);
    } else if (online) {
      // The run's recording and the host's settings are kept as a game's are.
      watchFiles();
      var args = ['--meet-port', String(online.port)];
      if (online.mode === 'host') {
        args.push('--host');
      } else {
        args.push(online.mode === 'watch' ? '--watch' : '--join', String(online.code));
      }
      Module.callMain(args);
    } else {
      watchFiles();
      Module.callMain(opponent === 'strong' ? ['--opponent', 'strong'] : []);
    }
  }

  Module.onRuntimeInitialized = function () {
    ready = true;
    start();
  };

  self.onmessage = function (e) {
    var m = e.data;
    if (m.t !== 'start') return;
    layout = m.layout;
    ctl = new Int32Array(m.shared);
    bytes = new Uint8Array(m.shared);
    saved = m.files || {};
    watching = m.watch || null;
    online = m.online || null;
    if (m.opponent === 'strong') opponent = 'strong';
    start();
  };
})();
