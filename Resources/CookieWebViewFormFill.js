// Fills remembered form fields in: called with an array of {id, name, value, type,
// windowId, windowSrc}. A field is looked up by id, else by name, in the window it was
// collected in (the top page or a same-origin frame), and only when that window is still of
// the origin the value was collected on. The value is set the way typing sets it, so that
// the page's own scripts see the change.
(function (elements) {
  function originOf(url) {
    try { return new URL(url).origin; } catch (e) { return null; }
  }
  function windowFor(windowId) {
    if (!windowId) return window;
    var frame = document.getElementById(windowId) || document.getElementsByName(windowId)[0];
    try { return frame && frame.contentWindow && frame.contentWindow.document ? frame.contentWindow : null; } catch (e) { return null; }
  }
  function setValue(el, value) {
    var proto = el instanceof el.ownerDocument.defaultView.HTMLTextAreaElement
      ? el.ownerDocument.defaultView.HTMLTextAreaElement.prototype
      : el.ownerDocument.defaultView.HTMLInputElement.prototype;
    var setter = Object.getOwnPropertyDescriptor(proto, 'value');
    if (setter && setter.set && el.tagName !== 'SELECT') { setter.set.call(el, value); } else { el.value = value; }
    el.dispatchEvent(new Event('input', { bubbles: true }));
    el.dispatchEvent(new Event('change', { bubbles: true }));
  }
  (elements || []).forEach(function (field) {
    var win = windowFor(field.windowId);
    if (!win || !field.windowSrc || originOf(field.windowSrc) !== win.location.origin) return;
    var doc = win.document;
    var el = (field.id && doc.getElementById(field.id)) || (field.name && doc.getElementsByName(field.name)[0]);
    if (!el || el.type === 'hidden' || el.value === field.value) return;
    setValue(el, field.value);
  });
})
