// The palette remembered by this page, set before anything is drawn so the
// panel does not flash in another one; the panel later sets the one the app
// or the extension keeps.
try {
  const aspecto = localStorage.getItem('aspecto');
  if (aspecto) document.documentElement.dataset.aspecto = aspecto;
} catch {
  // no storage: the default palette
}
