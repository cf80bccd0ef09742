// The page half of the hidden local-settings host's bridge, "kvrlshi". The host evaluates
// this script, then the service's own script, in an empty document; the service's script
// defines window.local_settings with isLoginDoneAsync, validateLoginAsync, getProfilesAsync
// and validateProfileAsync, each taking the request object and returning a promise of the
// answer. Through window.kvrlshi it reaches native code; every command returns a promise:
//   fetch({url, method, headers, body, cache, redirect})  body: Base64 text; resolves
//       {body (Base64 or null), headers, redirected, status, status_text, url}, also for a
//       status that is not a success; rejects with a TypeError when there is no response
//   getCookie(url, name), getCookies(url), setCookie(cookie, url), setCookies(cookies, url),
//   removeCookie(url, name), removeCookies(url)  cookies as snake_case records
//   getItem(key), setItem(key, value), removeItem(key), getLoading(), setLoading(value)
//   logEvent(nameOrEvent), logMessage(level, messageOrRecord)
//   send(action, data)  any request; resolves the reply data, rejects with an Error
(function () {
  'use strict';
  if (window.kvrlshi) return;
  var NAME = 'kvrlshi';
  var MAX_CAUSES = 8;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[NAME];
  var pending = Object.create(null);
  var nextHandle = 1;

  function post(message) {
    if (!handler) throw new Error('the ' + NAME + ' bridge is not available');
    handler.postMessage(message);
  }

  // A value as it can travel to native code: plain JSON, undefined as null.
  function plain(value) {
    if (value === undefined) return null;
    var text = JSON.stringify(value);
    return text === undefined ? null : JSON.parse(text);
  }

  // The script error record of a thrown value; texts and plain values travel as they are.
  function errorRecord(value, depth) {
    if (value instanceof Error || (value && typeof value === 'object' && 'message' in value && 'name' in value)) {
      return {
        _type: 'error',
        name: String(value.name),
        message: String(value.message),
        stack: value.stack === undefined || value.stack === null ? null : String(value.stack),
        cause: value.cause === undefined || value.cause === null || depth >= MAX_CAUSES ? null
            : errorRecord(value.cause, depth + 1)
      };
    }
    try {
      return plain(value);
    } catch (e) {
      return String(value);
    }
  }

  // The Error a failed request rejects with.
  function errorOf(data, action) {
    if (data && typeof data === 'object' && data._type === 'error') {
      var error = data.name === 'TypeError' ? new TypeError(String(data.message)) : new Error(String(data.message));
      if (typeof data.name === 'string') error.name = data.name;
      return error;
    }
    return new Error(typeof data === 'string' ? data : NAME + '.' + action + ' failed');
  }

  function send(action, data) {
    return new Promise(function (resolve, reject) {
      var handle = nextHandle++;
      pending[handle] = { resolve: resolve, reject: reject, action: action };
      try {
        post({ handle: handle, name: action, data: plain(data) });
      } catch (e) {
        delete pending[handle];
        reject(e);
      }
    });
  }

  // Settles a native call: "resolve" with the value, or "reject" with its error record.
  function settle(handle, action, value) {
    try {
      post({ handle: handle, name: action, data: action === 'reject' ? errorRecord(value, 0) : plain(value) });
    } catch (e) {
      post({ handle: handle, name: 'reject', data: errorRecord(e, 0) });
    }
  }

  var bridge = {
    _recvMessageAsync: function (handle, error, data) {
      var request = pending[handle];
      if (!request) return;
      delete pending[handle];
      if (error) {
        request.reject(errorOf(data, request.action));
      } else {
        request.resolve(data);
      }
    },
    _resolve: function (handle, value) { settle(handle, 'resolve', value); },
    _reject: function (handle, value) { settle(handle, 'reject', value); },

    send: send,
    fetch: function (request) { return send('fetch', request); },
    getCookie: function (url, name) { return send('getCookie', { url: url, name: name }); },
    getCookies: function (url) { return send('getCookies', url); },
    setCookie: function (cookie, url) { return send('setCookie', { url: url, cookie: cookie }); },
    setCookies: function (cookies, url) { return send('setCookies', { url: url, cookies: cookies }); },
    removeCookie: function (url, name) { return send('removeCookie', { url: url, name: name }); },
    removeCookies: function (url) { return send('removeCookies', url); },
    getItem: function (key) { return send('getItem', key); },
    setItem: function (key, value) { return send('setItem', { key: key, val: value }); },
    removeItem: function (key) { return send('removeItem', key); },
    getLoading: function () { return send('getLoading', null); },
    setLoading: function (value) { return send('setLoading', value); },
    logEvent: function (event) { return send('logEvent', event); },
    logMessage: function (level, message) { return send('logMessage', { level: level, message: message }); }
  };
  Object.defineProperty(window, NAME, { value: Object.freeze(bridge), enumerable: true });
})();
