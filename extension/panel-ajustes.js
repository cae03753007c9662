// The part "Ajustes": the palette, the language of the AIs' texts, the
// app's version and its update, and how the folder's permission stood at
// each browser start. Every change goes to the host as a panel request.
//
// Runs on the page's single event loop, like the shell (panel-marco.js).

import { pedir } from './anfitrion.js';
import { $, actual, alPulsar, DESCARGAS, errorJunto, fecha, linea, nuevo, partes, ponerLinea } from './panel-marco.js';
import { faltaUnArchivo, SIN_AVISOS } from './textos.js';

// How the folder's permission stood at each browser start: words and class.
export const ARRANQUE = {
  granted: ['el permiso seguía dado', 'bien'],
  prompt: ['había que darlo otra vez', 'mal'],
  denied: ['el permiso estaba denegado', 'mal'],
  'sin carpeta': ['todavía no había carpeta', ''],
};

// ---- Palettes ----

function aplicarAspecto(id) {
  document.documentElement.dataset.aspecto = id;
  try {
    localStorage.setItem('aspecto', id);
  } catch {
    // without storage the next load starts in the default palette
  }
}

const marcarPaleta = (id) => {
  for (const e of document.querySelectorAll('#paletas input')) e.checked = e.value === id;
};

// A card chosen; when the host refuses, the card of the palette in use is
// checked again.
async function elegirPaleta(id) {
  let r;
  try {
    r = await pedir({ tipo: 'elegirAspecto', aspecto: id });
  } catch (e) {
    marcarPaleta(document.documentElement.dataset.aspecto);
    throw e;
  }
  aplicarAspecto(r.aspecto);
  marcarPaleta(r.aspecto);
}

export async function pintarAspecto() {
  const [lista, r] = await Promise.all([
    fetch('aspecto.json').catch(() => null).then((x) => {
      if (!x?.ok) throw new Error(faltaUnArchivo('aspecto.json'));
      return x.json();
    }),
    pedir({ tipo: 'elegirAspecto' }),
  ]);
  aplicarAspecto(r.aspecto);
  $('paletas').replaceChildren(...(lista.paletas ?? []).map((p) => {
    const tarjeta = nuevo('label', 'paleta');
    const e = document.createElement('input');
    e.type = 'radio';
    e.name = 'aspecto';
    e.value = p.id;
    e.checked = p.id === r.aspecto;
    e.addEventListener('change', () => {
      if (e.checked) elegirPaleta(p.id).catch(errorJunto(e));
    });
    const muestra = nuevo('span', 'muestra');
    muestra.style.backgroundColor = p.colores?.papel ?? '';
    for (const c of ['superficie', 'tinta', 'acento', 'boton', 'maquina']) {
      const punto = nuevo('span', 'punto');
      punto.style.backgroundColor = p.colores?.[c] ?? '';
      muestra.append(punto);
    }
    tarjeta.append(e, muestra, nuevo('span', 'nombre', p.nombre ?? p.id));
    if (p.id === lista.deSerie) tarjeta.append(nuevo('span', 'nota', 'De serie'));
    return tarjeta;
  }));
}

// ---- Language, the app, health notices, browser starts ----

// The notices' note as the page has it: for an app that sends them.
const AVISOS = globalThis.document?.getElementById('avisosTexto')?.textContent ?? '';

// The health notices: the choice only when the app sends them.
function pintarAvisos(app) {
  const manda = app?.mandaAvisos === true;
  $('avisarSaludCasilla').hidden = !manda;
  $('avisosTexto').textContent = manda ? AVISOS : SIN_AVISOS;
}

// The phone app's colours, only for a build that has the phone app.
function pintarMovil(app) {
  $('aspectoMovil').hidden = app?.almacenDeSiempre !== true;
}

function pintarIdioma(r) {
  for (const e of document.querySelectorAll('#idioma input')) e.checked = e.value === (r?.idioma === 'en' ? 'en' : 'es');
}

// The app status line and its class.
export function lineaDeLaApp(app) {
  const v = 'Kobrel ' + app.version;
  const a = app.actualizacion;
  if (!a) return [v + ': esta compilación no se actualiza sola.', ''];
  if (a.lista) return [v + '. La ' + a.lista + ' ya está bajada: entra la próxima vez que se abra Kobrel.', 'bien'];
  if (a.error) return [v + '. La última vez no pudo mirar si hay una versión nueva: ' + a.error, 'mal'];
  if (a.buscada) return [v + ', al día. Lo miró el ' + fecha(a.buscada) + '.', 'bien'];
  return [v + '.', ''];
}

export function pintarApp(app = actual?.app) {
  const l = $('appEstado');
  $('botonActualizar').hidden = !app?.actualizacion;
  if (!app) {
    const a = nuevo('a', 'descargas', 'descárgala aquí');
    a.href = DESCARGAS;
    a.target = '_blank';
    a.rel = 'noopener';
    l.className = '';
    l.replaceChildren('La app de Kobrel no está instalada. Con ella, el navegador no tiene que darle permiso a Kobrel: ', a, '.');
    return;
  }
  const [texto, clase] = lineaDeLaApp(app);
  ponerLinea(l, texto, clase);
}

async function actualizarApp() {
  const b = $('botonActualizar');
  b.disabled = true;
  try {
    ponerLinea($('appEstado'), 'Mirando si hay una versión nueva…');
    const r = await pedir({ tipo: 'actualizarApp' });
    pintarApp({ ...actual?.app, actualizacion: r.actualizacion ?? null });
  } finally {
    b.disabled = false;
  }
}

export function lineasDeArranques(arranques) {
  if (!arranques?.length) return [['Todavía no ha arrancado con Kobrel instalado. Cierra el navegador del todo y vuelve a abrirlo.', '']];
  const cuando = (a) => Date.parse(a.cuando) || 0;
  return [...arranques].sort((a, b) => cuando(b) - cuando(a)).map((a) => {
    const [palabras, clase] = Object.hasOwn(ARRANQUE, a.permiso) ? ARRANQUE[a.permiso] : [String(a.permiso), ''];
    return [`${fecha(a.cuando)}: ${palabras}.`, clase];
  });
}

function pintarArranques(r) {
  $('listaArranques').replaceChildren(...lineasDeArranques(r?.arranques).map(([t, c]) => linea(t, c)));
}

// ---- Wiring ----

partes.paletas = pintarAspecto;
partes.ajustesDeLaCarpeta = (r) => {
  pintarApp(r.app);
  pintarAvisos(r.app);
  pintarMovil(r.app);
  pintarIdioma(r);
  pintarArranques(r);
};

function prepararLosAjustes() {
  alPulsar('botonActualizar', actualizarApp);
  for (const e of document.querySelectorAll('#idioma input')) {
    e.addEventListener('change', () => {
      if (e.checked) pedir({ tipo: 'idioma', idioma: e.value }).catch(errorJunto(e));
    });
  }
}

if (globalThis.document?.getElementById('principal')) prepararLosAjustes();
