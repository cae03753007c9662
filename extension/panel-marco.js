// The control panel's shell: one page that runs in the app window and in a
// tab of the extension, asking the host switch (anfitrion.js) for
// everything. This module owns the page's parts and sidebar, navigation, the
// start-up, the repaint from the state record, the full-page blocks (no app,
// no folder, a folder gone, the browser's permission), the folder choice and
// the panel-wide error and notice lines. The parts' own modules register
// their painting in `partes` and are called from the repaint in its order.
//
// Every outside text (names, paths, error sentences) enters the page through
// textContent, never as markup.
//
// Runs on the page's single event loop. Repaints may overlap; each paints
// from its own state record and the last to finish wins.

import * as almacen from './almacen.js';
import { abrir, alEmpuje, contar, esVentana, llamar, pedir } from './anfitrion.js';
import { falloDelCanal, NOMBRE } from './puente.js';
import { frase, SIN_EXTENSION, textoDelFallo } from './textos.js';

// The maker's downloads page (a deployment constant).
export const DESCARGAS = 'https://kobrel.app/descargar';

export const SUELTOS = ['alta', 'listoSolo', 'sinApp', 'elegir', 'noEsta', 'guardar', 'permiso'];
export const PARTES = ['inicio', 'memoria', 'ias', 'dispositivos', 'ajustes'];
const AVISO_MS = 6000;
const AVISO_MIRADA_MS = 6100;

// What the parts of the panel paint, filled in by their modules: each an
// async function of the state record (or nothing), all optional.
//   alta(r) → true when the onboarding applies and was painted
//   recienAcabada() → true right after the onboarding ended
//   altaSinAcabar() → true while an onboarding painted in this page is not over
//   listoSolo(), companeros(r), listo(r), chats(r), clientes(r), ajustesDeChats(r),
//   webs(r), archivos(r), programas(r), dispositivos(r), todoListo(r),
//   paletas(), lienzoDeDispositivos(caja, pagina), ajustesDeLaCarpeta(r)
export const partes = {};

export const $ = (id) => document.getElementById(id);
// Kept by reference: it moves about the page (`error`).
const lineaDeError = globalThis.document?.getElementById('error');

// The last state record painted. Only this module assigns it (an imported
// binding is read-only): the parts record theirs through `recordarEstado`.
export let actual = null;
let parteActual = 'inicio';
let motivo = decodeURIComponent(location.hash.replace(/^#/, ''));
let sinSelector = typeof globalThis.showDirectoryPicker !== 'function';
export let sistema = '';
// Whether this build of the window carries the extension's store page.
export let conTienda = false;
export let primeraVez = false;
// Whether an extension puts Kobrel in the web chats: always in a tab; in the
// window, with the store page of a build that has one, or once an extension
// has talked to the app. Without one, what needs it is left out.
export let conExtension = true;
let parteSuelta = '';
let paginaDeDispositivos = '';
let avisoHasta = 0;
// The last devices reply (the devices part keeps it here for the footer).
export const visto = { dispositivos: null };

export function recordarEstado(r) {
  actual = r;
}

export const estadoDelPanel = () => ({ actual, parteActual, motivo, sinSelector, sistema, conTienda, primeraVez, parteSuelta, paginaDeDispositivos });

const bloques = () => [...document.querySelectorAll('section.bloque')];
export const visible = (id) => $(id)?.hidden === false;

// ---- Shared inner operations ----

// The blocks shown last: a notice belongs to the view it was given in, and
// one given while the page was still loading to the first view it shows.
let vista = '';

export function enseñar(...ids) {
  $('cargando').hidden = true;
  const ahora = ids.join(' ');
  if (vista !== '' && ahora !== vista) $('aviso').hidden = true;
  vista = ahora;
  const quedan = new Set(ids);
  for (const b of bloques()) b.hidden = !quedan.has(b.id);
  ponerPartes();
}

export function ir(parte, pagina = '') {
  if (!PARTES.includes(parte)) return;
  if (parte !== parteActual) $('aviso').hidden = true;
  parteActual = parte;
  if (parte === 'dispositivos') paginaDeDispositivos = pagina;
  ponerPartes();
  if (esVentana) $('principal').scrollTo?.({ top: 0 });
  else $(`parte-${parte}`)?.scrollIntoView?.();
}

// The error line stands in the page's flow, covering nothing: right after
// the piece of its block that holds the control whose action failed (`junto`:
// the row of buttons, the choice, the list, the form), or, for a failure of
// no control, at the top of the main area. It stays until the person's next
// action: a click on a control, a change, a submit. It shows one sentence,
// never the browser's own message.
export function error(e, junto = null) {
  $('cargando').hidden = true;
  const linea = lineaDeError;
  linea.textContent = frase(textoDelFallo(e));
  const sitio = sitioDelError(junto);
  if (sitio) sitio.after(linea);
  else $('aviso').after(linea, $('reintentar'));
  linea.hidden = false;
  linea.scrollIntoView?.({ block: 'nearest' });
}

// The containers whose children stand one under another, and are never
// painted again as a whole.
const EN_COLUMNA = 'section.bloque, .sub, .vista, .ahora-paso, .hoja';

// What the error line goes after: the child of the nearest column that
// holds the control; nothing when the control is no longer on the page.
function sitioDelError(control) {
  if (!control?.isConnected) return null;
  let e = control;
  while (e.parentElement && !e.parentElement.matches(EN_COLUMNA)) e = e.parentElement;
  return e.parentElement ? e : null;
}

export function quitarError() {
  lineaDeError.hidden = true;
}

// A failure of the action of control `b`, beside it.
export const errorJunto = (b) => (e) => error(e, b);

const ACCIONES = 'button, a[href], label, input[type="checkbox"], input[type="radio"]';

function quitarErrorAlActuar() {
  document.addEventListener('click', (e) => {
    if (e.target?.closest?.(ACCIONES)) lineaDeError.hidden = true;
  }, true);
  document.addEventListener('submit', () => {
    lineaDeError.hidden = true;
  }, true);
}

export function aviso(texto) {
  const linea = $('aviso');
  linea.textContent = String(texto);
  linea.hidden = false;
  avisoHasta = Date.now() + AVISO_MS;
  setTimeout(() => {
    if (Date.now() >= avisoHasta) linea.hidden = true;
  }, AVISO_MIRADA_MS);
}

const dos = (n) => String(n).padStart(2, '0');

// "dd/mm/aaaa, hh:mm" in local time.
export function fecha(instante) {
  const d = new Date(instante);
  return `${dos(d.getDate())}/${dos(d.getMonth() + 1)}/${d.getFullYear()}, ${dos(d.getHours())}:${dos(d.getMinutes())}`;
}

// "a", "a y b", "a, b y c".
export function enumerar(nombres) {
  if (nombres.length <= 1) return nombres.join('');
  return `${nombres.slice(0, -1).join(', ')} y ${nombres.at(-1)}`;
}

// Sets a status line's text and class.
export function ponerLinea(e, texto, clase = '') {
  e.textContent = texto;
  e.className = clase;
}

export function linea(texto, clase = '') {
  const li = document.createElement('li');
  if (clase) li.className = clase;
  li.textContent = texto;
  return li;
}

// ---- Placing the parts ----

function ponerPartes() {
  const suelta = SUELTOS.some(visible);
  const tiene = (parte) => [...$(`parte-${parte}`).querySelectorAll('section.bloque')].some((b) => !b.hidden);
  const sinBarra = suelta || !esVentana;
  $('barra').hidden = sinBarra;
  $('marco').classList.toggle('sin-barra', sinBarra);
  $('parte-estado').hidden = !suelta;
  if (!esVentana) {
    for (const p of PARTES) $(`parte-${p}`).hidden = suelta || !tiene(p);
    return;
  }
  const botones = [...document.querySelectorAll('#barra button.parte')];
  for (const b of botones) b.hidden = !tiene(b.dataset.parte);
  if (!suelta && !tiene(parteActual)) parteActual = botones.find((b) => !b.hidden)?.dataset.parte ?? 'inicio';
  for (const p of PARTES) $(`parte-${p}`).hidden = suelta || p !== parteActual;
  for (const b of botones) {
    if (b.dataset.parte === parteActual) b.setAttribute('aria-current', 'page');
    else b.removeAttribute('aria-current');
  }
  if (!suelta && parteActual === 'dispositivos') partes.lienzoDeDispositivos?.($('dispositivos'), paginaDeDispositivos);
}

// ---- The repaint ----

function rellenar(r) {
  conExtension = !esVentana || conTienda || r.conExtension === true;
  for (const e of document.querySelectorAll('[data-con-extension]')) e.hidden = !conExtension;
  for (const e of document.querySelectorAll('[data-sin-extension]')) e.hidden = conExtension;
  const sinNada = !r.app && sinSelector;
  for (const e of document.querySelectorAll('[data-nombre]')) e.textContent = r.ruta ?? r.carpeta ?? '';
  for (const e of document.querySelectorAll('[data-ruta]')) e.textContent = r.ruta ?? '';
  for (const e of document.querySelectorAll('[data-conapp]')) e.hidden = !r.app;
  for (const e of document.querySelectorAll('[data-sinapp]')) e.hidden = Boolean(r.app) || sinNada;
  for (const e of document.querySelectorAll('[data-sinselector]')) e.hidden = !sinNada;
  $('botonElegir').hidden = sinNada;
}

function pie() {
  const p = $('pie');
  const lineas = [];
  if (visto.dispositivos?.sincronizacion?.activa === true) lineas.push('● Tu memoria se sincroniza');
  if (actual?.app?.version) lineas.push(`Kobrel ${actual.app.version}`);
  p.replaceChildren(...lineas.map((t) => {
    const d = document.createElement('div');
    d.textContent = t;
    return d;
  }));
}

const TODOS = ['listo', 'todoListo', 'chats', 'carpeta', 'archivos', 'clientes', 'ajustes', 'webs', 'programas', 'dispositivos', 'aspecto', 'idiomaBloque'];
// The blocks that only an extension makes work: how the profile enters the
// chats, and how Kobrel finds its way in each chat site.
const DE_LA_EXTENSION = new Set(['ajustes', 'webs']);
const conLoQueHay = (ids) => ids.filter((b) => conExtension || !DE_LA_EXTENSION.has(b));

// Repaints from a fresh state record: the record when the panel was painted,
// nothing when it stopped at a full-page block. Counted in flight whole, with
// every wait between its asks.
export const pintar = () => contar(pintarSinContar());

async function pintarSinContar() {
  const r = await pedir({ tipo: 'estado' });
  actual = r;
  if (r.sinApp) {
    enseñar('sinApp');
    return undefined;
  }
  rellenar(r);
  if (!r.carpeta) return void enseñar('elegir');
  if (r.permiso === 'noEsta') return void enseñar('noEsta');
  if (motivo === 'guardar' && r.permiso !== 'granted') return void enseñar('guardar');
  if (r.permiso !== 'granted') return void enseñar('permiso');
  if (parteSuelta) {
    enseñar('listoSolo');
    await partes.listoSolo?.();
    return undefined;
  }
  if (partes.alta && (await partes.alta(r))) return r;
  await partes.companeros?.(r);
  await partes.ajustesDeLaCarpeta?.(r);
  const recienAcabada = partes.recienAcabada?.() === true;
  enseñar(...conLoQueHay(TODOS.filter((b) => (b === 'listo' ? recienAcabada : b === 'todoListo' || b === 'programas' || b === 'dispositivos' ? r.app : true))),
    ...(r.app ? ['avisos', 'laApp'] : ['arranques', 'laApp']));
  if (recienAcabada) await partes.listo?.(r);
  // The parts paint apart from one another: their requests go together.
  const juntas = ['chats', 'clientes', 'ajustesDeChats', 'webs', 'archivos', ...(r.app ? ['programas', 'dispositivos'] : [])];
  await Promise.all(juntas.map((p) => partes[p]?.(r)));
  if (r.app) await partes.todoListo?.(r);
  pie();
  return r;
}

export async function repintar() {
  try {
    await pintar();
  } catch (e) {
    error(`Kobrel no ha podido mirar cómo está todo: ${textoDelFallo(e)}`);
    $('reintentar').hidden = bloques().some((b) => !b.hidden);
  }
}

// ---- The folder ----

// Whether Kobrel reaches the web chats: in the window of a build without
// the extension's store page, only once an extension has talked to the app.
export async function llegaALosChats() {
  if (!esVentana || conTienda || actual?.conExtension === true) return true;
  const e = await llamar('extension').catch(() => ({}));
  return Boolean(e?.contacto);
}

export function textoListo(r = actual, chats = true) {
  if (!chats) return 'Kobrel ya puede usar tu carpeta. ' + SIN_EXTENSION;
  const p = r?.contenido?.perfil;
  if (p?.ruta && !p.sinRellenar) return 'Kobrel ya puede usar tu carpeta. Abre un chat nuevo en ChatGPT, Claude, Gemini, Grok o DeepSeek: tu perfil entrará solo.';
  return 'Kobrel ya puede usar tu carpeta, pero todavía no tienes perfil. En ChatGPT, Claude, Gemini, Grok o DeepSeek, botón «K», «Escribir mi perfil»: con él, Kobrel se pone en marcha.';
}

function quitarMotivo(nuevo) {
  history.replaceState(null, '', location.pathname + location.search + nuevo);
  motivo = nuevo.replace(/^#/, '');
}

// The app's folder picker asked from the page itself, in a tab; the browser's
// own reason for a failed message becomes the app's failure.
async function elegirEnElAnfitrion() {
  try {
    return await chrome.runtime.sendNativeMessage(NOMBRE, { id: 1, op: 'elegir' });
  } catch (e) {
    throw falloDelCanal(String(e?.message ?? e));
  }
}

async function elegirConLaApp() {
  const r = esVentana ? await pedir({ tipo: 'elegirCarpeta' }) : await elegirEnElAnfitrion();
  if (r?.error !== undefined) throw new Error(r.error);
  if (!r || r.cancelado) return undefined;
  const venia = motivo;
  await pedir({ tipo: 'carpetaElegida' });
  quitarMotivo(esVentana ? '#ventana' : '');
  const hecho = await pintar();
  if (!hecho || visible('alta')) return undefined;
  enseñar(...conLoQueHay(['listo', 'chats', 'carpeta', 'archivos', 'clientes', 'ajustes', 'webs', 'programas', 'dispositivos', 'aspecto', 'idiomaBloque', 'avisos', 'laApp']));
  ir('inicio');
  await partes.dispositivos?.(hecho);
  $('botonVolverAlChat').hidden = !(venia === 'carpeta' && !esVentana);
  const creados = hecho.creados?.length ? `Tu carpeta estaba vacía, y Kobrel la ha preparado: ${enumerar(hecho.creados)}. ` : '';
  $('textoListo').textContent = creados + textoListo(hecho, await llegaALosChats());
  return undefined;
}

export async function elegir() {
  if (esVentana || actual?.app) return elegirConLaApp();
  let h;
  try {
    h = await globalThis.showDirectoryPicker({ id: 'kobrel', mode: 'readwrite' });
  } catch (e) {
    if (e?.name === 'AbortError') return undefined;
    if (e?.name === 'SecurityError' || e?.name === 'NotAllowedError') {
      sinSelector = true;
      return repintar();
    }
    throw e;
  }
  await almacen.guardar('carpeta', h);
  await almacen.borrar('avisoSinPerfil');
  await pedir({ tipo: 'salirYVolver' });
  return undefined;
}

// "Guardar el permiso" and "Dar permiso", in a tab without the app.
export async function darPermiso(boton) {
  const h = await almacen.leer('carpeta');
  const estado = h ? await h.requestPermission({ mode: 'readwrite' }) : 'denied';
  if (estado !== 'granted') throw new Error('Sin permiso, Kobrel no puede leer tu carpeta ni apuntar en ella.');
  quitarMotivo('');
  const r = await pintar();
  enseñar('listo', 'chats', 'carpeta', 'archivos', 'clientes', 'ajustes', 'webs', 'aspecto', 'idiomaBloque', 'arranques', 'laApp');
  ir('inicio');
  if (boton === 'guardar') {
    $('textoListo').textContent = textoListo(r);
    return undefined;
  }
  $('botonVolverAlChat').hidden = false;
  $('textoListo').textContent = textoDelPermiso((r ?? actual)?.guardados?.length ?? 0);
  return undefined;
}

export function textoDelPermiso(n) {
  if (n === 0) return 'Permiso dado.';
  return `Permiso dado. Kobrel ha guardado ${n === 1 ? 'lo que esperaba' : `las ${n} cosas que esperaban`}.`;
}

export function nuevo(etiqueta, clase, texto) {
  const e = document.createElement(etiqueta);
  if (clase) e.className = clase;
  if (texto !== undefined) e.textContent = texto;
  return e;
}

export function boton(texto, accion, { etiqueta, principal = false } = {}) {
  const b = nuevo('button', principal ? 'principal' : '', texto);
  b.type = 'button';
  if (etiqueta) b.setAttribute('aria-label', etiqueta);
  b.addEventListener('click', () => {
    contar(Promise.resolve().then(() => accion(b)).catch(errorJunto(b)));
  });
  return b;
}


// ---- Start-up ----

export function alPulsar(id, f) {
  const b = $(id);
  b.addEventListener('click', () => {
    contar(Promise.resolve().then(f).catch(errorJunto(b)));
  });
}

export const empezar = () => contar(empezarSinContar());

async function empezarSinContar() {
  document.documentElement.classList.toggle('en-ventana', esVentana);
  quitarErrorAlActuar();
  for (const e of document.querySelectorAll(esVentana ? '[data-extension]' : '[data-ventana]')) e.hidden = true;
  for (const a of document.querySelectorAll('a.descargas')) a.href = DESCARGAS;
  parteActual = motivo === 'carpeta' ? 'memoria' : 'inicio';
  for (const b of document.querySelectorAll('#barra button.parte')) b.addEventListener('click', () => ir(b.dataset.parte));
  alPulsar('botonBajarApp', () => abrir(DESCARGAS));
  alPulsar('botonElegir', elegir);
  alPulsar('botonOtra', elegirConLaApp);
  alPulsar('botonGuardar', () => darPermiso('guardar'));
  alPulsar('botonPermiso', () => darPermiso('permiso'));
  alPulsar('botonVolverAlChat', () => pedir({ tipo: 'volver' }));
  alPulsar('botonReintentar', () => {
    $('reintentar').hidden = true;
    lineaDeError.hidden = true;
    $('cargando').hidden = false;
    return repintar();
  });
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible' && actual && !actual.app && !actual.carpeta) repintar();
  });

  if (esVentana) {
    const v = await llamar('ventana').catch(() => ({}));
    sistema = v.sistema ?? '';
    conTienda = v.tienda === true;
    if (v.parte === 'primera') primeraVez = true;
    else if (v.parte === 'listo') parteSuelta = 'listo';
    else if (v.parte) {
      parteActual = v.parte;
      if (v.parte === 'dispositivos') paginaDeDispositivos = v.pagina ?? '';
    }
    alEmpuje((m) => {
      if (m.empuje === 'aviso') return aviso(m.texto ?? '');
      if (m.empuje !== 'ir') return undefined;
      if (m.parte === 'listo') parteSuelta = 'listo';
      else if (m.parte && m.parte !== 'primera') ir(m.parte, m.pagina ?? '');
      return repintar();
    });
    document.addEventListener('contextmenu', (e) => {
      if (!e.target?.closest?.('input, textarea')) e.preventDefault();
    });
  }
  partes.paletas?.()?.catch?.(error);
  await repintar();
}
