// The host switch of the control panel: the same page runs in the app's
// window (a web view that installed the script message handler "kobrel")
// and in a tab of the browser extension. The panel asks this module for
// everything; only here does it matter who answers: ventana.js inside the
// page in the window, the extension's background in a tab.
//
// It also keeps the count of the page's work in flight (`pendientes`): each
// ask of the host, and each chain the panel hands to `contar` (the repaint,
// the start-up, a button's action, a canvas until its first page), from its
// start until it has ended and painted what it had to. Nothing in the page
// reads it, and it shows nothing: the browser tests wait for it to be 0 to
// know that the page has painted every answer it asked for.
//
// Runs on the page's single event loop; `esVentana` is decided once, when
// the module loads.

const canal = globalThis.webkit?.messageHandlers?.kobrel;

export const esVentana = typeof canal?.postMessage === 'function';

let ventana = null;
// The window's back end, loaded on first use, once.
const laVentana = () => {
  ventana ??= import('./ventana.js');
  return ventana;
};

// What the browser says when no listener answered a runtime message.
const SIN_RESPUESTA = /message port closed before a response was received/i;
const SIN_FONDO = 'La extensión de Kobrel no contesta: vuelve a abrir el panel y, si sigue igual, desactívala y actívala otra vez en las extensiones del navegador.';

let enCurso = 0;

// `trabajo` (a promise) counted in flight until it settles; it is returned
// as it settles.
export function contar(trabajo) {
  enCurso += 1;
  return Promise.resolve(trabajo).finally(() => {
    enCurso -= 1;
  });
}

// How many asks and counted chains have not ended yet.
export const pendientes = () => enCurso;

// A panel request: the reply object; a reply with "error" becomes a failure
// with that text; a request nobody answered gives nothing.
export const pedir = (mensaje) => contar(pedirSinContar(mensaje));

async function pedirSinContar(mensaje) {
  let r;
  if (esVentana) {
    r = await (await laVentana()).atender(mensaje);
  } else {
    try {
      r = await chrome.runtime.sendMessage(mensaje);
    } catch (e) {
      // Any other failure is the browser's own: no background to ask.
      if (!SIN_RESPUESTA.test(String(e?.message ?? e))) throw new Error(SIN_FONDO, { cause: e });
      r = undefined;
    }
  }
  if (r && typeof r === 'object' && r.error !== undefined) throw new Error(r.error);
  return r;
}

// Opens an outside address: in the window, in the browser that has the
// extension (null); in a tab, a new tab (its id).
export const abrir = (direccion) => contar(abrirSinContar(direccion));

async function abrirSinContar(direccion) {
  if (esVentana) {
    await (await laVentana()).llamar('abrir', { direccion });
    return null;
  }
  return (await chrome.tabs.create({ url: direccion })).id;
}

// A window operation: the reply object. Only the window has them.
export const llamar = (op, datos = {}) => contar(llamarSinContar(op, datos));

async function llamarSinContar(op, datos) {
  if (!esVentana) throw new Error('Eso solo lo hace la ventana de Kobrel.');
  return (await laVentana()).llamar(op, datos);
}

// Adds a listener of the window's pushes; in a tab there are none.
export function alEmpuje(f) {
  if (!esVentana) return Promise.resolve();
  return laVentana().then((v) => v.alEmpuje(f));
}
