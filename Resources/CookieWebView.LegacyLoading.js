// Announces a login step: when the page submits a form, the loading flag is set at once
// (through the synchronous call, before the navigation starts), so that the sign-in screen
// shows its loading view for the navigation that follows. Runs after every finished
// navigation; the listener is added once per document.
(function () {
  if (!window.kvrsvai || document.__kvrsvaLoadingHooked) return;
  document.__kvrsvaLoadingHooked = true;
  document.addEventListener('submit', function () {
    try { window.kvrsvai.setLoadingSync(true); } catch (e) {}
  }, true);
})();
