// Collects the form fields of the page and of its same-origin frames and hands them to the
// sign-in screen now, whenever a field changes and before a form is submitted. At most 200
// fields a report. Runs after every finished navigation; listeners are added once per
// document.
(function () {
  if (!window.kvrsvaForm) return;
  var LIMIT = 200;
  function windows() {
    var list = [{ win: window, id: '' }];
    var frames = document.querySelectorAll('iframe, frame');
    for (var i = 0; i < frames.length; i++) {
      try {
        var w = frames[i].contentWindow;
        if (w && w.document) list.push({ win: w, id: frames[i].id || frames[i].name || String(i) });
      } catch (e) {}  // a frame of another origin cannot be read
    }
    return list;
  }
  function collect() {
    var fields = [];
    var all = windows();
    for (var i = 0; i < all.length && fields.length < LIMIT; i++) {
      var doc;
      try { doc = all[i].win.document; } catch (e) { continue; }
      var inputs = doc.querySelectorAll('input, select, textarea');
      for (var j = 0; j < inputs.length && fields.length < LIMIT; j++) {
        var el = inputs[j];
        var type = (el.type || el.tagName || '').toLowerCase();
        if (type === 'submit' || type === 'button' || type === 'reset' || type === 'image' || type === 'file') continue;
        if ((type === 'checkbox' || type === 'radio') && !el.checked) continue;
        if (!el.id && !el.name) continue;
        fields.push({
          id: el.id || '', name: el.name || '', value: el.value == null ? '' : String(el.value), type: type,
          windowId: all[i].id, windowSrc: String(all[i].win.location.href)
        });
      }
    }
    window.kvrsvaForm.collect(fields);
  }
  collect();
  var all = windows();
  for (var k = 0; k < all.length; k++) {
    var doc;
    try { doc = all[k].win.document; } catch (e) { continue; }
    if (doc.__kvrsvaCollectHooked) continue;
    doc.__kvrsvaCollectHooked = true;
    doc.addEventListener('change', collect, true);
    doc.addEventListener('input', collect, true);
    doc.addEventListener('submit', collect, true);
  }
})();
