// The sign-in page's form bridge "kvrsvaForm": collect(fields) hands the sign-in screen the
// form fields found in the page, each {id, name, value, type, windowId, windowSrc}. Runs in
// the top frame's SDK world and page world after every finished navigation.
(function () {
  if (window.kvrsvaForm) return;
  window.kvrsvaForm = Object.freeze({
    collect: function (fields) {
      (window.ztkMessageHandlers || window.webkit.messageHandlers).kvrsvaForm.postMessage(
        { name: 'collect', data: JSON.stringify(fields) });
    }
  });
})();
