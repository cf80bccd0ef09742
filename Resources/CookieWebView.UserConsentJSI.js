// The consent page's half of the "kvrucli" bridge. After every finished navigation the SDK
// evaluates this expression, in the page's own script world, called with the host app's
// name, the safe-area insets ({left, top, right, bottom}) and the document's title.
//
// It defines window.kvrucli for the page: setTitle(text), accept(), decline(),
// openUrl(url), close(), logEvent(nameOrEvent) and logMessage(level, message) each post a
// request and give a promise of its reply (a "close" sent while an answer is being recorded
// is never answered). The page answers with accept() or decline() and then close().
// The values are kept on window.kvrucli (appName, insets, title), the insets also as the CSS
// properties --kvrucli-inset-top/-left/-bottom/-right on the root element, and the window
// hears "kvrucli:ready" (detail: {appName, insets, title}) once the bridge is set up and
// "kvrucli:insets" (detail: the insets) whenever they change.
(function () {
  'use strict';

  var EDGES = ['top', 'left', 'bottom', 'right'];

  function announce(type, detail) {
    try {
      window.dispatchEvent(new CustomEvent(type, { detail: detail }));
    } catch (e) {
      // A page without CustomEvent still has the values on window.kvrucli.
    }
  }

  function applyInsets(insets) {
    var root = document.documentElement;
    if (!root || !root.style || !insets) return;
    EDGES.forEach(function (edge) {
      root.style.setProperty('--kvrucli-inset-' + edge, (Number(insets[edge]) || 0) + 'px');
    });
  }

  // A rejection value the native side reads as a script error record.
  function errorRecord(value) {
    if (value instanceof Error) {
      return { _type: 'error', name: value.name, message: value.message, stack: value.stack || null, cause: null };
    }
    return value === undefined ? null : value;
  }

  function makeBridge() {
    var pending = {};
    var nextHandle = 0;

    function post(message) {
      var handlers = window.ztkMessageHandlers;
      if (!handlers || !handlers.kvrucli) throw new Error('The consent bridge is not available');
      handlers.kvrucli.postMessage(message);
    }

    function request(name, data) {
      return new Promise(function (resolve, reject) {
        var handle = 'page-' + nextHandle++;
        pending[handle] = { resolve: resolve, reject: reject };
        try {
          post({ handle: handle, name: name, data: data === undefined ? null : data });
        } catch (e) {
          delete pending[handle];
          reject(e);
        }
      });
    }

    var bridge = {
      _isSdkBridge: true,
      appName: '',
      insets: { left: 0, top: 0, right: 0, bottom: 0 },
      title: '',

      setTitle: function (text) {
        return request('setTitle', text === undefined || text === null ? null : String(text));
      },
      accept: function () {
        return request('accept');
      },
      decline: function () {
        return request('decline');
      },
      openUrl: function (url) {
        return request('openUrl', String(url));
      },
      close: function () {
        return request('close');
      },
      logEvent: function (event) {
        return request('logEvent', event);
      },
      logMessage: function (level, message) {
        return request('logMessage', { level: level, message: message });
      },

      // Replies to the page's requests.
      _recvMessageAsync: function (handle, error, data) {
        var call = pending[handle];
        if (!call) return;
        delete pending[handle];
        if (error) {
          call.reject(data);
        } else {
          call.resolve(data);
        }
      },
      // Settlements of calls the SDK makes into the page.
      _resolve: function (handle, value) {
        post({ handle: handle, name: 'resolve', data: value === undefined ? null : value });
      },
      _reject: function (handle, value) {
        post({ handle: handle, name: 'reject', data: errorRecord(value) });
      },
      _setInsets: function (insets) {
        bridge.insets = insets;
        applyInsets(insets);
        announce('kvrucli:insets', insets);
      },
      _configure: function (appName, insets, title) {
        bridge.appName = appName;
        bridge.title = title;
        bridge.insets = insets;
        applyInsets(insets);
        announce('kvrucli:ready', { appName: appName, insets: insets, title: title });
      }
    };
    return bridge;
  }

  return function (appName, insets, title) {
    var bridge = window.kvrucli;
    if (!bridge || !bridge._isSdkBridge) {
      bridge = makeBridge();
      window.kvrucli = bridge;
    }
    bridge._configure(appName, insets, title);
  };
})()
