// The page's "Play online" form: the meeting server (remembered in the browser), a join
// code, and the buttons Join, Watch and Host. It checks what was typed before it asks
// the page to go online (window.vilppuOnline.start), and says in one line under the form
// what is wrong, or that this build cannot play online. While one of its fields or
// buttons has the keyboard, no key reaches the game; the game's keys never type into it.
// Loaded before page.js, so that its key handlers come first.
'use strict';

(function () {
  var form = document.getElementById('online');
  if (!form) return;
  var box = document.getElementById('online-box');
  var serverField = form.querySelector('[name="server"]');
  var codeField = form.querySelector('[name="code"]');
  var line = document.getElementById('online-line');
  var tools = document.getElementById('tools'), menu = document.getElementById('menu');
  var serverKey = 'vilppu.meet';
  var defaultPort = 7475;
  var codeLetters = 8;

  function tell(text) {
    if (line.textContent === text && line.hidden === !text) return;
    line.textContent = text;
    line.hidden = !text;
    placeAgain();
  }

  // The meeting server as typed: a name, an IPv4 address or an IPv6 one in brackets,
  // with a port or without (the server's own 7475). { host, port } or { why }.
  function parseServer(text) {
    var s = text.trim();
    if (!s) return { why: 'Type the meeting server\'s address (host or host:port).' };
    if (/^[a-z][a-z0-9+.-]*:\/\//i.test(s)) {
      return { why: 'Type the meeting server as host or host:port, without ' +
                    s.slice(0, s.indexOf('://') + 3) + '.' };
    }
    var host = s, port = String(defaultPort);
    var m = /^\[([0-9A-Fa-f:.]+)\](?::(.*))?$/.exec(s);
    if (m) {
      host = '[' + m[1] + ']';
      if (m[2] !== undefined) port = m[2];
    } else {
      var colon = s.lastIndexOf(':');
      if (colon >= 0) {
        if (s.indexOf(':') !== colon) {
          return { why: 'Put an IPv6 address in brackets: [address]:port.' };
        }
        host = s.slice(0, colon);
        port = s.slice(colon + 1);
      }
      var labels = host.split('.');
      var named = host.length <= 253 && labels.every(function (label) {
        return /^[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?$/.test(label);
      });
      if (!named) return { why: 'The meeting server "' + host + '" is no host name or address.' };
      if (/^[0-9.]+$/.test(host) && (labels.length !== 4 || labels.some(function (part) {
        return Number(part) > 255;
      }))) {
        return { why: 'The meeting server "' + host + '" is no IPv4 address.' };
      }
    }
    if (!/^[0-9]{1,5}$/.test(port) || Number(port) < 1 || Number(port) > 65535) {
      return { why: 'The meeting server\'s port must be a number from 1 to 65535.' };
    }
    return { host: host, port: Number(port) };
  }

  // The code as a player types it, as the game itself reads one: eight letters in either
  // case, a dash or spaces anywhere. "ABCD-EFGH", or null.
  function parseCode(text) {
    var letters = text.replace(/[- ]/g, '');
    if (letters.length !== codeLetters || !/^[A-Za-z]+$/.test(letters)) return null;
    letters = letters.toUpperCase();
    return letters.slice(0, 4) + '-' + letters.slice(4);
  }

  try {
    serverField.value = localStorage.getItem(serverKey) || '';
  } catch (e) {
    // no storage: the field starts empty
  }

  function remember(text) {
    try {
      localStorage.setItem(serverKey, text);
    } catch (e) {
      // kept for this page only
    }
  }

  // Opened or closed, the form takes room of its own: the page places its buttons again.
  // An open form that went behind the corner's button is shown; a closed one closes the
  // corner's buttons as any other choice there does.
  function placeAgain() {
    window.dispatchEvent(new Event('resize'));
    if (!tools || !menu || menu.hidden) return;
    if (box.open === tools.classList.contains('hidden')) menu.click();
  }

  function showBox(open) {
    box.open = open;
    placeAgain();
  }

  // The keyboard goes back to the game.
  function leaveForm() {
    if (document.activeElement && form.contains(document.activeElement)) {
      document.activeElement.blur();
    }
  }

  function go(mode) {
    var server = parseServer(serverField.value);
    if (server.why) {
      tell(server.why);
      serverField.focus();
      return false;
    }
    var code = null;
    if (mode !== 'host') {
      code = parseCode(codeField.value);
      if (!code) {
        tell(codeField.value.trim()
          ? 'A join code is eight letters, as the host shows it: ABCD-EFGH.'
          : 'Type the code the host shows (ABCD-EFGH) to ' + (mode === 'join' ? 'join.' : 'watch.'));
        codeField.focus();
        return false;
      }
      codeField.value = code;
    }
    remember(serverField.value.trim());
    var online = window.vilppuOnline;
    if (!online || typeof online.start !== 'function') {
      tell('Online play is not in this build.');
      return false;
    }
    // A page that came over https may open only a secure WebSocket.
    var scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
    var request = { server: scheme + server.host + ':' + server.port, mode: mode,
                    port: server.port };
    if (code) request.code = code;
    tell('');
    leaveForm();
    showBox(false);
    var failed = function (e) {
      showBox(true);
      tell('Could not go online: ' + (e && e.message ? e.message : String(e)));
    };
    try {
      var result = online.start(request);
      if (result && typeof result.then === 'function') result.then(null, failed);
    } catch (e) {
      failed(e);
      return false;
    }
    return true;
  }

  // Each button goes for its own way; Enter in a field is Join's (the form's first
  // button). A choice that cannot be made keeps the form in view, where the line says why.
  form.addEventListener('click', function (e) {
    var button = e.target.closest && e.target.closest('button[value]');
    if (!button || !form.contains(button)) return;
    e.preventDefault();
    if (!go(button.value)) e.stopPropagation();
  });
  form.addEventListener('submit', function (e) {
    e.preventDefault();
  });

  // While the form has the keyboard, its keys are its own: none reaches the game's
  // handlers (page.js's, which come after these). Esc gives the keyboard back.
  function ownKey(e) {
    if (!form.contains(e.target)) return;
    e.stopImmediatePropagation();
    if (e.type === 'keydown' && e.code === 'Escape') {
      e.preventDefault();
      leaveForm();
    }
  }
  window.addEventListener('keydown', function (e) {
    // Alt+O: to the form from anywhere.
    if (e.altKey && !e.ctrlKey && !e.metaKey && e.code === 'KeyO') {
      e.preventDefault();
      e.stopImmediatePropagation();
      if (!e.repeat) {
        if (!box.open) showBox(true);
        (serverField.value ? codeField : serverField).focus();
      }
      return;
    }
    ownKey(e);
  }, true);
  window.addEventListener('keyup', function (e) {
    if (e.altKey && e.code === 'KeyO') {
      e.stopImmediatePropagation();
      return;
    }
    ownKey(e);
  }, true);
  // A key held for the game when the form takes the keyboard is let go, as when the
  // window loses the keyboard.
  form.addEventListener('focusin', function (e) {
    if (!e.relatedTarget || !form.contains(e.relatedTarget)) {
      window.dispatchEvent(new Event('blur'));
    }
  });
  // The summary opened or closed it.
  box.addEventListener('toggle', function () {
    placeAgain();
    if (!box.open) leaveForm();
  });
})();
