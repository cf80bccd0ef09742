// The sign-in page's bridge object "kvrsvai": an item store and a loading flag kept by the
// sign-in screen. Every call exists twice: as a promise (a message with a reply) and as a
// synchronous call (the prompt form "kvrsvai:ACTION:JSON"). Runs in the top frame's SDK
// world and page world after every finished navigation (the page world reaches the screen
// through window.ztkMessageHandlers and its own prompt); a second run keeps the object
// already made.
(function () {
  if (window.kvrsvai) return;
  var pending = {};
  var next = 0;
  function post(name, data) {
    return new Promise(function (resolve, reject) {
      var handle = 'r' + next++;
      pending[handle] = { resolve: resolve, reject: reject };
      (window.ztkMessageHandlers || window.webkit.messageHandlers).kvrsvai.postMessage(
        { handle: handle, name: name, data: data });
    });
  }
  function ask(name, argument) {
    var text = 'kvrsvai:' + name + ':' + (argument === undefined ? '' : JSON.stringify(argument));
    var answer = window.ztkPrompt ? window.ztkPrompt(text) : window.prompt(text);
    if (answer === null || answer === undefined) throw new Error('kvrsvai: no answer');
    var reply = JSON.parse(answer);
    if (reply.error) throw new Error(String(reply.data));
    return reply.data;
  }
  window.kvrsvai = Object.freeze({
    _recvMessageAsync: function (handle, error, data) {
      var call = pending[handle];
      if (!call) return;
      delete pending[handle];
      if (error) {
        call.reject(new Error(String(data)));
      } else {
        call.resolve(data);
      }
    },
    getItem: function (key) { return post('getItem', key); },
    setItem: function (key, val) { return post('setItem', val === undefined ? { key: key } : { key: key, val: val }); },
    removeItem: function (key) { return post('removeItem', key); },
    getLoading: function () { return post('getLoading', null); },
    setLoading: function (loading) { return post('setLoading', !!loading); },
    getItemSync: function (key) { return ask('getItem', key); },
    setItemSync: function (key, val) { return ask('setItem', { key: key, val: val }); },
    removeItemSync: function (key) { return ask('removeItem', key); },
    getLoadingSync: function () { return ask('getLoading'); },
    setLoadingSync: function (loading) { return ask('setLoading', !!loading); }
  });
})();
