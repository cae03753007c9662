// The control panel: one page that runs in the app window and in a tab of
// the extension, asking the host switch (anfitrion.js) for everything. This
// module owns the page's shell: its parts and sidebar, navigation, the
// start-up, the repaint from the state record, the full-page blocks (no app,
// no folder, a folder gone, the browser's permission), the folder choice and
// the panel-wide error and notice lines. The parts' own blocks register
// their painting in `partes` and are called from the repaint in its order.
//
// Every outside text (names, paths, error sentences) enters the page through
// textContent, never as markup.
//
// Runs on the page's single event loop. Repaints may overlap; each paints
// from its own state record and the last to finish wins.

import * as almacen from './almacen.js';
import { abrir, alEmpuje, esVentana, llamar, pedir } from './anfitrion.js';
import { NOMBRE } from './puente.js';
import { abrirLienzo } from './lienzo.js';
import { errorDe, faltaDeLaCarpeta, lineasDeLaCarpeta, loQueNoEncuentra, textoDeLosDispositivos, todoListo } from './textos.js';
import { NOMBRES } from './webs.js';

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
//   listoSolo(), companeros(r), listo(r), clientes(r), ajustesDeChats(r),
//   webs(r), archivos(r), programas(r), dispositivos(r), todoListo(r),
//   paletas(), lienzoDeDispositivos(caja, pagina), ajustesDeLaCarpeta(r)
export const partes = {};

const $ = (id) => document.getElementById(id);

let actual = null;
let parteActual = 'inicio';
let motivo = decodeURIComponent(location.hash.replace(/^#/, ''));
let sinSelector = typeof globalThis.showDirectoryPicker !== 'function';
let sistema = '';
let primeraVez = false;
let parteSuelta = '';
let paginaDeDispositivos = '';
let avisoHasta = 0;
// The last devices reply (the devices part keeps it here for the footer).
export const visto = { dispositivos: null };

export const estadoDelPanel = () => ({ actual, parteActual, motivo, sinSelector, sistema, primeraVez, parteSuelta, paginaDeDispositivos });

const bloques = () => [...document.querySelectorAll('section.bloque')];
const visible = (id) => $(id)?.hidden === false;

// ---- Shared inner operations ----

export function enseñar(...ids) {
  $('cargando').hidden = true;
  const quedan = new Set(ids);
  for (const b of bloques()) b.hidden = !quedan.has(b.id);
  ponerPartes();
}

export function ir(parte, pagina = '') {
  if (!PARTES.includes(parte)) return;
  parteActual = parte;
  if (parte === 'dispositivos') paginaDeDispositivos = pagina;
  ponerPartes();
  if (esVentana) $('principal').scrollTo?.({ top: 0 });
  else $(`parte-${parte}`)?.scrollIntoView?.();
}

// The error line stands at the bottom of the view (panel.css) and stays
// until the person's next action: a click on a control, a change, a submit.
export function error(e) {
  $('cargando').hidden = true;
  const linea = $('error');
  linea.textContent = String(e?.message ?? e);
  linea.hidden = false;
}

const ACCIONES = 'button, a[href], label, input[type="checkbox"], input[type="radio"]';

function quitarErrorAlActuar() {
  document.addEventListener('click', (e) => {
    if (e.target?.closest?.(ACCIONES)) $('error').hidden = true;
  }, true);
  document.addEventListener('submit', () => {
    $('error').hidden = true;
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

// Repaints from a fresh state record: the record when the panel was painted,
// nothing when it stopped at a full-page block.
export async function pintar() {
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
  enseñar(...TODOS.filter((b) => (b === 'listo' ? recienAcabada : b === 'todoListo' || b === 'programas' || b === 'dispositivos' ? r.app : true)),
    ...(r.app ? ['avisos', 'laApp'] : ['arranques', 'laApp']));
  if (recienAcabada) await partes.listo?.(r);
  // The parts paint apart from one another: their requests go together.
  const juntas = ['clientes', 'ajustesDeChats', 'webs', 'archivos', ...(r.app ? ['programas', 'dispositivos'] : [])];
  await Promise.all(juntas.map((p) => partes[p]?.(r)));
  if (r.app) await partes.todoListo?.(r);
  pie();
  return r;
}

async function repintar() {
  try {
    await pintar();
  } catch (e) {
    error(`Kobrel no ha podido mirar cómo está todo: ${e?.message ?? e}`);
    $('reintentar').hidden = bloques().some((b) => !b.hidden);
  }
}

// ---- The folder ----

export function textoListo(r = actual) {
  const p = r?.contenido?.perfil;
  if (p?.ruta && !p.sinRellenar) return 'Kobrel ya puede usar tu carpeta. Abre un chat nuevo en ChatGPT, Claude, Gemini, Grok o DeepSeek: tu perfil entrará solo.';
  return 'Kobrel ya puede usar tu carpeta, pero todavía no tienes perfil. En ChatGPT, Claude, Gemini, Grok o DeepSeek, botón «K», «Escribir mi perfil»: con él, Kobrel se pone en marcha.';
}

function quitarMotivo(nuevo) {
  history.replaceState(null, '', location.pathname + location.search + nuevo);
  motivo = nuevo.replace(/^#/, '');
}

async function elegirConLaApp() {
  let r;
  try {
    r = esVentana ? await pedir({ tipo: 'elegirCarpeta' }) : await chrome.runtime.sendNativeMessage(NOMBRE, { id: 1, op: 'elegir' });
  } catch (e) {
    return error(e);
  }
  if (r?.error !== undefined) return error(r.error);
  if (!r || r.cancelado) return undefined;
  const venia = motivo;
  await pedir({ tipo: 'carpetaElegida' });
  quitarMotivo(esVentana ? '#ventana' : '');
  const hecho = await pintar();
  if (!hecho || visible('alta')) return undefined;
  enseñar('listo', 'chats', 'carpeta', 'archivos', 'clientes', 'ajustes', 'webs', 'programas', 'dispositivos', 'aspecto', 'idiomaBloque', 'avisos', 'laApp');
  ir('inicio');
  await partes.dispositivos?.(hecho);
  $('botonVolverAlChat').hidden = !(venia === 'carpeta' && !esVentana);
  const creados = hecho.creados?.length ? `Tu carpeta estaba vacía, y Kobrel la ha preparado: ${enumerar(hecho.creados)}. ` : '';
  $('textoListo').textContent = creados + textoListo(hecho);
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
    return error(e);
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
  if (estado !== 'granted') return error('Sin permiso, Kobrel no puede leer tu carpeta ni apuntar en ella.');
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

// ==== AI programs, devices and settings ====
//
// The parts "Tus IAs" (chat settings, the chat sites' health, the AI
// programs of this computer), "Tus dispositivos" (the sync) and "Ajustes"
// (palette, language, health notices, the app's version, browser starts).
// Every change goes to the host as a panel request; what the host answers
// is painted as it is, outside text only through textContent.

// The first extension version that reads the chat settings from the app.
export const EXTENSION_AL_DIA = '0.19.0';
const COPIADO_MS = 2000;
const REFRESCO_DISPOSITIVOS_MS = 5000;

// How the folder's permission stood at each browser start: words and class.
export const ARRANQUE = {
  granted: ['el permiso seguía dado', 'bien'],
  prompt: ['había que darlo otra vez', 'mal'],
  denied: ['el permiso estaba denegado', 'mal'],
  'sin carpeta': ['todavía no había carpeta', ''],
};

const MODOS = { adjunto: 'Como archivo adjunto', caja: 'En la caja de texto' };

// Kept for the other parts: the last program list, whether this device
// syncs (the last devices reply is `visto.dispositivos`), the program of
// the preview.
let ultimosProgramas = null;
let sincroniza = false;
let elegido = null;
let pintandoDispositivos = false;
const finalesDeLienzo = new WeakSet();

function nuevo(etiqueta, clase, texto) {
  const e = document.createElement(etiqueta);
  if (clase) e.className = clase;
  if (texto !== undefined) e.textContent = texto;
  return e;
}

function boton(texto, accion, { etiqueta, principal = false } = {}) {
  const b = nuevo('button', principal ? 'principal' : '', texto);
  b.type = 'button';
  if (etiqueta) b.setAttribute('aria-label', etiqueta);
  b.addEventListener('click', () => {
    Promise.resolve().then(() => accion(b)).catch(error);
  });
  return b;
}

function ponerLinea(e, texto, clase = '') {
  e.textContent = texto;
  e.className = clase;
}

// The first three pieces of a version split at "." or "-", each a decimal
// whole number or 0.
function piezas(version) {
  const p = String(version).split(/[.-]/);
  return [0, 1, 2].map((i) => (/^[0-9]+$/.test(p[i] ?? '') ? Number(p[i]) : 0));
}

// Whether version `a` is older than `b`.
export function anterior(a, b) {
  const x = piezas(a);
  const y = piezas(b);
  for (let i = 0; i < 3; i++) if (x[i] !== y[i]) return x[i] < y[i];
  return false;
}

// Copies `texto` and has the button say `hecho` for 2 s.
const copiando = new WeakMap();
async function copiar(b, texto, hecho) {
  await navigator.clipboard.writeText(texto);
  const antes = copiando.get(b)?.antes ?? b.textContent;
  clearTimeout(copiando.get(b)?.reloj);
  b.textContent = hecho;
  copiando.set(b, {
    antes,
    reloj: setTimeout(() => {
      b.textContent = antes;
      copiando.delete(b);
    }, COPIADO_MS),
  });
}

// ---- Chat settings ----

export function textoDeLaExtensionVieja(contacto) {
  if (!contacto || (contacto.version && !anterior(contacto.version, EXTENSION_AL_DIA))) return '';
  const cual = contacto.version ? `la ${contacto.version}, ` : '';
  return 'La extensión de tu navegador es ' + cual + 'de antes de esta ventana: hasta que se ponga al día sola desde la tienda, lo que cambies aquí de los chats no le llega, y sigue con lo que tenía.';
}

export async function pintarAjustes() {
  const r = await pedir({ tipo: 'ajustes' });
  for (const k of ['perfilSolo', 'conBuzon', 'avisarSalud']) $(k).checked = r[k] === true;
  for (const web of Object.keys(NOMBRES)) {
    const modo = r.modos?.[web] ?? 'caja';
    for (const e of document.querySelectorAll(`#modos input[name="modo-${web}"]`)) e.checked = e.value === modo;
  }
  if (!esVentana) return;
  const v = await llamar('extension').catch(() => ({}));
  const texto = textoDeLaExtensionVieja(v?.contacto);
  $('extensionVieja').textContent = texto;
  $('extensionVieja').hidden = !texto;
}

function prepararAjustes() {
  const modos = $('modos');
  for (const [web, nombre] of Object.entries(NOMBRES)) {
    // The legend names the group for screen readers; the name shown stands
    // in a column of its own, so the options wrap beside it, never under it.
    const grupo = nuevo('fieldset', 'eleccion');
    const opciones = nuevo('div', 'opciones');
    const visible = nuevo('span', 'web', nombre);
    visible.setAttribute('aria-hidden', 'true');
    const fila = nuevo('div', 'fila');
    fila.append(visible, opciones);
    grupo.append(nuevo('legend', 'para-lectores', nombre), fila);
    for (const [valor, texto] of Object.entries(MODOS)) {
      const etiqueta = nuevo('label');
      const e = document.createElement('input');
      e.type = 'radio';
      e.name = `modo-${web}`;
      e.value = valor;
      e.addEventListener('change', () => {
        if (e.checked) pedir({ tipo: 'guardarAjustes', modos: { [web]: valor } }).catch(error);
      });
      etiqueta.append(e, ` ${texto}`);
      opciones.append(etiqueta);
    }
    modos.append(grupo);
  }
  for (const k of ['perfilSolo', 'conBuzon', 'avisarSalud']) {
    $(k).addEventListener('change', () => {
      pedir({ tipo: 'guardarAjustes', [k]: $(k).checked }).catch(error);
    });
  }
}

// ---- Chat sites ----

export function textoDeLaConfiguracion(r) {
  const bajada = Object.values(r.webs ?? {}).find((w) => w.configuracion?.origen === 'torvanek');
  let t;
  if (bajada) {
    const c = bajada.configuracion;
    t = 'Usa la configuración nº ' + c.version + ', del ' + fecha(c.fecha) + ', firmada por Torvanek y bajada por la app.';
  } else {
    const n = r.propia?.version ?? 0;
    t = 'Usa la configuración que trae la extensión' + (n !== 0 ? ', la nº ' + n : '') + '.';
  }
  if (r.app?.buscada) t += ' La app preguntó por una nueva el ' + fecha(r.app.buscada) + (r.app.error ? ', y no pudo: ' + r.app.error : '.');
  return t;
}

// A site's state line: text and class.
export function lineaDeLaWeb(clave, r) {
  const w = r.webs[clave];
  const salud = r.salud?.[clave];
  let texto;
  let clase = '';
  if (salud?.estado === 'apagada') {
    texto = 'Memoria apagada desde el ' + fecha(salud.desde) + ': ' + loQueNoEncuentra(salud.que ?? '') + '.';
    clase = 'mal';
  } else if (salud?.estado === 'bien') {
    texto = 'Funciona.';
    clase = 'bien';
  } else {
    texto = 'Todavía no la has abierto con esta versión de Kobrel.';
  }
  const otraBajada = Object.entries(r.webs).some(([k, o]) => k !== clave && o.configuracion?.origen === 'torvanek');
  if (w.configuracion?.origen === 'extension' && otraBajada) {
    texto += Object.hasOwn(r.malas ?? {}, clave) ? ' La configuración bajada no vale para esta web: usa la de la extensión.' : ' Usa la configuración de la extensión.';
  }
  return [texto, clase];
}

// Paints the sites from `dada` (the reply of a search just made), else asks.
export async function pintarWebs(dada) {
  const r = dada ?? (await pedir({ tipo: 'lasWebs' }));
  $('websConfiguracion').textContent = textoDeLaConfiguracion(r);
  $('botonBuscarWebs').hidden = !actual?.app;
  const filas = Object.entries(r.webs ?? {}).map(([clave, w]) => {
    const li = nuevo('li', 'programa');
    li.dataset.web = clave;
    const [texto, clase] = lineaDeLaWeb(clave, r);
    li.append(nuevo('span', 'nombre', w.nombre ?? clave), nuevo('span', `estado ${clase}`.trim(), texto));
    const salud = r.salud?.[clave];
    if (salud?.estado === 'apagada' && salud.huella) {
      const huella = typeof salud.huella === 'string' ? salud.huella : JSON.stringify(salud.huella, null, 2);
      const botones = nuevo('span', 'botones');
      botones.append(boton('Copiar la forma de la página', (b) => copiar(b, huella, 'Copiada'), { etiqueta: 'Copiar la forma de la página de ' + (w.nombre ?? clave) }));
      li.append(botones);
    }
    return li;
  });
  $('listaWebs').replaceChildren(...filas);
}

// The search's own reply is painted: it carries when the app asked and
// what went wrong. A failure puts the line back as it was.
async function buscarWebs() {
  const b = $('botonBuscarWebs');
  const linea = $('websConfiguracion');
  const antes = linea.textContent;
  b.disabled = true;
  try {
    linea.textContent = 'Preguntando si hay un arreglo…';
    await pintarWebs(await pedir({ tipo: 'buscarWebs' }));
  } catch (e) {
    linea.textContent = antes;
    throw e;
  } finally {
    b.disabled = false;
  }
}

// ---- AI programs ----

const esperaAClaude = (p) => p.clave === 'cowork' && Boolean(p.problema) && !p.conectado;
const desfasado = (p) => p.conectado === true && p.alDia === false;

// A program's state line: text and class.
export function lineaDelPrograma(p, pendiente) {
  if (esperaAClaude(p)) return [pendiente ? 'Pendiente: Kobrel lo conecta solo en cuanto Claude Desktop pueda instalar plugins.' : 'Sin conectar. Es de los planes de pago de Claude, Pro o Max: si lo usas, «Conectar», y Kobrel lo conecta en cuanto Claude Desktop pueda.', ''];
  if (p.problema) return [p.problema, 'mal'];
  if (desfasado(p)) return ['Conectado, con las instrucciones de una versión anterior de Kobrel. «Poner al día» te enseña lo que cambia.', ''];
  if (p.conectado) return ['Conectado', 'bien'];
  return p.instalado ? ['Sin conectar', ''] : ['No lo veo en este ordenador. Si lo conectas, quedará listo para cuando lo instales.', ''];
}

// The result line: the text and the distinct folders of the backups.
export function textoHecho(texto, hecho) {
  const carpetas = [...new Set((hecho?.copias ?? []).map((c) => String(c).replace(/[/\\][^/\\]*$/, '')))];
  if (!carpetas.length) return texto;
  return `${texto}` + ' Las copias de cómo estaban sus archivos están en ' + enumerar(carpetas) + '.';
}

function hechoPrograma(texto, hecho) {
  const l = $('programaHecho');
  l.textContent = textoHecho(texto.trimEnd(), hecho).trim();
  l.hidden = false;
}

function botonesDelPrograma(p, pendiente) {
  const cual = (texto) => ({ etiqueta: `${texto} ${p.nombre}` });
  const lista = [];
  if (esperaAClaude(p)) {
    if (!pendiente) lista.push(boton('Conectar', () => conectarCoworkYa(p), cual('Conectar')));
    return lista;
  }
  if (desfasado(p)) lista.push(boton('Poner al día', () => verCambios(p), cual('Poner al día')));
  if (p.conectado) lista.push(boton('Desconectar', () => desconectar(p), cual('Desconectar')));
  else lista.push(boton('Conectar', () => verCambios(p), cual('Conectar')));
  if (p.problema) for (const b of lista) b.disabled = true;
  return lista;
}

export async function pintarProgramas() {
  let r;
  try {
    r = await pedir({ tipo: 'programas' });
  } catch (e) {
    $('listaProgramas').replaceChildren();
    $('cowork').hidden = true;
    $('preferencias').hidden = true;
    if (String(e?.message ?? e).includes('no sabe hacer')) $('sinProgramas').hidden = false;
    else error(e);
    return;
  }
  $('sinProgramas').hidden = true;
  const programas = Array.isArray(r.programas) ? r.programas : [];
  ultimosProgramas = programas;
  const pendiente = r.coworkPendiente === true;
  $('listaProgramas').replaceChildren(...programas.map((p) => {
    const li = nuevo('li', 'programa');
    li.dataset.programa = p.clave;
    const [texto, clase] = lineaDelPrograma(p, pendiente);
    const botones = nuevo('span', 'botones');
    botones.append(...botonesDelPrograma(p, pendiente));
    li.append(nuevo('span', 'nombre', p.nombre ?? p.clave), nuevo('span', `estado ${clase}`.trim(), texto), botones);
    return li;
  }));
  $('textoPreferencias').textContent = r.preferencias ?? '';
  $('preferencias').hidden = !r.preferencias;
  $('textoCowork').textContent = r.cowork ?? '';
  const cowork = programas.find((p) => p.clave === 'cowork');
  const aMano = !cowork || (Boolean(cowork.problema) && !cowork.conectado && !Object.hasOwn(r, 'coworkPendiente'));
  $('coworkAMano').hidden = !aMano;
  $('botonPluginCowork').hidden = !aMano;
  $('coworkConOrden').hidden = aMano;
  $('cowork').hidden = false;
  if (visible('todoListo') && visto.dispositivos) await partes.todoListo?.(actual);
}

const minuscula = (t) => String(t ?? '').charAt(0).toLowerCase() + String(t ?? '').slice(1);

export async function verCambios(p) {
  const r = await pedir({ tipo: 'vistaPrograma', programa: p.clave });
  elegido = p;
  const verbo = p.conectado ? 'Poner al día' : 'Conectar';
  $('vistaTitulo').textContent = `${verbo} ${p.nombre}`;
  $('botonConectar').textContent = verbo;
  $('cambiosPrograma').replaceChildren(...(r.cambios ?? []).map((c) => {
    const d = nuevo('div', 'cambio');
    const l = nuevo('p');
    l.append(nuevo('code', '', c.archivo ?? ''), `: ${minuscula(c.que)}${c.donde ? `, en «${c.donde}»` : ''}.`);
    d.append(l);
    if (c.texto) d.append(nuevo('pre', 'copiable', c.texto));
    return d;
  }));
  $('programaHecho').hidden = true;
  $('vistaPrograma').hidden = false;
  $('vistaPrograma').scrollIntoView?.({ block: 'nearest' });
}

async function conectarElegido() {
  if (!elegido) return;
  const p = elegido;
  const b = $('botonConectar');
  b.disabled = true;
  try {
    const r = await pedir({ tipo: 'conectarPrograma', programa: p.clave });
    elegido = null;
    $('vistaPrograma').hidden = true;
    hechoPrograma(`${p.nombre}` + ' ya tiene ' + (p.conectado ? 'lo de esta versión de Kobrel' : 'Kobrel') + '. ' + (r?.hecho?.reiniciar ?? ''), r?.hecho);
    await pintarProgramas();
  } finally {
    b.disabled = false;
  }
}

async function desconectar(p) {
  const r = await pedir({ tipo: 'desconectarPrograma', programa: p.clave });
  $('vistaPrograma').hidden = true;
  hechoPrograma(`${p.nombre}` + ' ya no tiene Kobrel. ' + (r?.hecho?.reiniciar ?? ''), r?.hecho);
  await pintarProgramas();
}

async function conectarCoworkYa(p) {
  const r = await pedir({ tipo: 'conectarPrograma', programa: p.clave });
  $('vistaPrograma').hidden = true;
  hechoPrograma(r?.hecho?.reiniciar ?? '', r?.hecho);
  await pintarProgramas();
}

async function pluginCowork() {
  const l = $('pluginCoworkHecho');
  try {
    const r = await pedir({ tipo: 'pluginCowork' });
    ponerLinea(l, 'Está en ' + r.ruta + '. Súbelo en Claude Desktop, en Personalización › Plugins › Agregar › Subir plugin.', 'bien');
  } catch (e) {
    const m = String(e?.message ?? e);
    ponerLinea(l, m.includes('no sabe hacer') ? 'Esta versión de la app todavía no hace el plugin: pulsa «Buscar una versión nueva», en «Ajustes».' : m, 'mal');
  }
  l.hidden = false;
}

// ---- Devices ----

export async function pintarDispositivos() {
  let r = null;
  let fallo = null;
  try {
    r = await pedir({ tipo: 'dispositivos' });
  } catch (e) {
    fallo = e;
  }
  const l = textoDeLosDispositivos(r, fallo);
  if (!l && !esVentana) $('dispositivos').hidden = true;
  if (r) {
    sincroniza = r.sincronizacion?.activa === true;
    visto.dispositivos = r;
  }
  if (l) ponerLinea($('dispositivosTexto'), l.texto, `resumen ${l.clase ?? ''}`.trim());
}

function refrescarDispositivos() {
  if (pintandoDispositivos || document.hidden || $('dispositivos').hidden || !actual?.app) return;
  pintandoDispositivos = true;
  pintarDispositivos().catch(error).finally(() => {
    pintandoDispositivos = false;
  });
}

// To "Tus dispositivos" at a first page ("codigo", "unirse" or empty).
export async function abrirDispositivos(pagina = '') {
  if (esVentana) return ir('dispositivos', pagina);
  await pedir({ tipo: 'abrirDispositivos', ...(pagina ? { pagina } : {}) });
  return undefined;
}

// In the window, the devices canvas of the program fills the block.
function lienzoDeDispositivos(_bloque, pagina) {
  if ($('dispositivos').hidden) return;
  const acabada = abrirLienzo('dispositivos', $('lienzoDispositivos'), { pagina });
  if (finalesDeLienzo.has(acabada)) return;
  finalesDeLienzo.add(acabada);
  acabada.then(() => repintar());
}

// The program's page often starts with the part's own heading ("Tus
// dispositivos"): that title is not drawn a second time.
function sinTituloRepetido(caja, titulo) {
  new MutationObserver(() => {
    for (const t of caja.querySelectorAll(':scope > .titulo-lienzo')) t.hidden = t.textContent.trim() === titulo.textContent.trim();
  }).observe(caja, { childList: true });
}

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
    fetch('aspecto.json').then((x) => {
      if (!x.ok) throw new Error('falta aspecto.json');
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
      if (e.checked) elegirPaleta(p.id).catch(error);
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

// ---- Language, the app, browser starts ----

function pintarIdioma(r) {
  for (const e of document.querySelectorAll('#idioma input')) e.checked = e.value === (r?.idioma === 'en' ? 'en' : 'es');
}

// The app status line and its class.
export function lineaDeLaApp(app) {
  const v = 'Kobrel ' + app.version;
  const a = app.actualizacion;
  if (!a) return [v + ', de desarrollo: no se actualiza sola.', ''];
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

partes.ajustesDeChats = pintarAjustes;
partes.webs = () => pintarWebs();
partes.programas = pintarProgramas;
partes.dispositivos = pintarDispositivos;
partes.paletas = pintarAspecto;
partes.lienzoDeDispositivos = lienzoDeDispositivos;
partes.ajustesDeLaCarpeta = (r) => {
  pintarApp(r.app);
  pintarIdioma(r);
  pintarArranques(r);
};

function prepararPartesDeAjustes() {
  prepararAjustes();
  alPulsar('botonBuscarWebs', buscarWebs);
  alPulsar('botonConectar', conectarElegido);
  alPulsar('botonCancelar', () => {
    elegido = null;
    $('vistaPrograma').hidden = true;
  });
  alPulsar('botonPluginCowork', pluginCowork);
  for (const b of document.querySelectorAll('button[data-copia]')) {
    b.addEventListener('click', () => {
      copiar(b, $(b.dataset.copia).textContent, 'Copiado').catch(error);
    });
  }
  alPulsar('botonDispositivos', () => abrirDispositivos(''));
  alPulsar('botonActualizar', actualizarApp);
  for (const e of document.querySelectorAll('#idioma input')) {
    e.addEventListener('change', () => {
      if (e.checked) pedir({ tipo: 'idioma', idioma: e.value }).catch(error);
    });
  }
  if (esVentana) {
    sinTituloRepetido($('lienzoDispositivos'), document.querySelector('#parte-dispositivos > h1'));
    globalThis.addEventListener('focus', () => {
      if (visible('webs')) pintarWebs().catch(error);
    });
  } else {
    setInterval(() => {
      if (sincroniza) refrescarDispositivos();
    }, REFRESCO_DISPOSITIVOS_MS);
    document.addEventListener('visibilitychange', refrescarDispositivos);
  }
}

if (globalThis.document?.getElementById('principal')) prepararPartesDeAjustes();

// ==== end of AI programs, devices and settings ====

// ==== Tu memoria: the folder, its files, the clients ====
//
// The page side of the folder's work: what the folder holds and what can be
// created, a small editor of its text files (saved by the host through the
// folder's own checks, with an undo of the last save) and the clients. The
// host does the folder work; this section only asks and paints.

// A second click within this time opens another file without the changes.
const DESCARTAR_MS = 8000;

// The editor: the open file's path, its text exactly as read, the undo id
// of its last save, and until when a second click drops the changes.
let rutaAbierta = null;
let abierto = null;
let deshacerGuardado = null;
let descartarHasta = 0;

// The text as the editor shows it: no byte-order mark, LF line ends.
export const legible = (texto) => String(texto ?? '').replace(/^\uFEFF/, '').replace(/\r\n?/g, '\n');
const sinGuardar = () => rutaAbierta !== null && $('texto').value !== legible(abierto);

function elemento(etiqueta, texto, clase = '') {
  const e = document.createElement(etiqueta);
  if (clase) e.className = clase;
  if (texto !== undefined) e.textContent = texto;
  return e;
}

function botonDe(texto, etiqueta, accion) {
  const b = elemento('button', texto);
  b.type = 'button';
  if (etiqueta) b.setAttribute('aria-label', etiqueta);
  b.addEventListener('click', () => {
    Promise.resolve().then(accion).catch(error);
  });
  return b;
}

function estadoDelArchivo(texto, clase = '') {
  const e = $('estadoArchivo');
  e.textContent = texto;
  e.className = clase;
}

// A host reply that says what is missing becomes the sentence for it.
function conCarpeta(r) {
  if (r?.falta !== undefined) throw new Error(faltaDeLaCarpeta(r.falta));
  return r;
}

export function pintarCarpeta(r) {
  const preparada = $('preparada');
  preparada.hidden = !r.creados?.length;
  preparada.textContent = r.creados?.length ? 'Tu carpeta estaba vacía, y Kobrel la ha preparado: ' + enumerar(r.creados) + '.' : '';
  const c = r.contenido;
  const piezas = c ? [c.perfil, c.quienSoy, c.aprendizajes] : [];
  $('faltan').hidden = !(c && piezas.some((p) => !p) && !piezas.some((p) => p?.ambiguo));
  const permiso = $('permisoCarpeta');
  permiso.textContent = r.app ? 'no hace falta: va por la app de Kobrel' : r.permiso === 'granted' ? 'dado' : 'hay que darlo otra vez';
  permiso.className = r.app || r.permiso === 'granted' ? 'bien' : 'mal';
  $('contenido').replaceChildren(...(c ? lineasDeLaCarpeta(c) : []).map((l) => linea(l.texto, l.clase)));
}

async function prepararCarpeta() {
  const { creados } = conCarpeta(await pedir({ tipo: 'preparar' }));
  const r = await pintar();
  if (r && creados?.length) {
    $('preparada').textContent = 'Kobrel ha creado ' + enumerar(creados) + '.';
    $('preparada').hidden = false;
  }
}

export async function pintarArchivos() {
  const r = await pedir({ tipo: 'archivos' });
  const rutas = Array.isArray(r?.rutas) ? r.rutas : [];
  const lista = $('listaArchivos');
  if (rutas.length === 0) {
    lista.replaceChildren(linea('No hay archivos de texto en tu carpeta.', 'vacio'));
    return;
  }
  lista.replaceChildren(...rutas.map((ruta) => {
    const li = document.createElement('li');
    const b = botonDe(ruta, 'Abrir ' + ruta, () => abrirArchivo(ruta));
    b.dataset.ruta = ruta;
    if (ruta === rutaAbierta) b.setAttribute('aria-current', 'true');
    li.append(b);
    return li;
  }));
}

function marcarAbierto() {
  for (const b of $('listaArchivos').querySelectorAll('button')) {
    if (b.dataset.ruta === rutaAbierta) b.setAttribute('aria-current', 'true');
    else b.removeAttribute('aria-current');
  }
}

export async function abrirArchivo(ruta) {
  ir('memoria');
  if (sinGuardar() && ruta !== rutaAbierta && Date.now() > descartarHasta) {
    descartarHasta = Date.now() + DESCARTAR_MS;
    estadoDelArchivo(rutaAbierta + ' tiene cambios sin guardar: guárdalos, o pulsa otra vez para abrir ' + ruta + ' sin ellos.', 'mal');
    return;
  }
  descartarHasta = 0;
  $('error').hidden = true;
  const r = conCarpeta(await pedir({ tipo: 'leerArchivo', ruta }));
  rutaAbierta = ruta;
  abierto = r.texto ?? '';
  deshacerGuardado = null;
  const texto = $('texto');
  texto.value = legible(abierto);
  texto.disabled = false;
  $('guardarArchivo').disabled = false;
  $('deshacerArchivo').hidden = true;
  const corte = ruta.lastIndexOf('/');
  $('nombreArchivo').textContent = ruta.slice(corte + 1);
  $('dondeArchivo').textContent = corte < 0 ? '' : 'en ' + ruta;
  estadoDelArchivo('');
  $('ayudaArchivo').textContent = 'Si otro programa lo cambia mientras lo tienes abierto, Kobrel no lo pisa: te pide que lo abras otra vez.';
  marcarAbierto();
  $('archivos').scrollIntoView?.({ block: 'nearest' });
  // A file opens at its top: the caret at the start, the area scrolled up.
  texto.setSelectionRange(0, 0);
  texto.scrollTop = 0;
  texto.focus({ preventScroll: true });
}

async function guardarArchivo() {
  $('error').hidden = true;
  if (rutaAbierta === null) return;
  let r;
  try {
    r = conCarpeta(await pedir({ tipo: 'guardarArchivo', ruta: rutaAbierta, contenido: $('texto').value, abierto }));
  } catch (e) {
    // The editor says why beside its button; the error line says it too.
    estadoDelArchivo(`Sin guardar. ${e?.message ?? e}`, 'mal');
    throw e;
  }
  if (r.igual) {
    estadoDelArchivo('No había nada que guardar.');
    return;
  }
  abierto = r.texto;
  deshacerGuardado = r.deshacer;
  $('deshacerArchivo').hidden = false;
  estadoDelArchivo('Guardado.', 'bien');
  await repintarLaCarpeta();
}

async function deshacerArchivo() {
  $('error').hidden = true;
  await pedir({ tipo: 'deshacer', id: deshacerGuardado });
  deshacerGuardado = null;
  $('deshacerArchivo').hidden = true;
  const r = conCarpeta(await pedir({ tipo: 'leerArchivo', ruta: rutaAbierta }));
  abierto = r.texto ?? '';
  $('texto').value = legible(abierto);
  estadoDelArchivo('Deshecho: el archivo está como antes de guardar.', 'bien');
  await repintarLaCarpeta();
}

// After a save or an undo the folder's lines and the clients' rows count
// what is in the folder now.
async function repintarLaCarpeta() {
  const r = await pedir({ tipo: 'estado' });
  if (!r?.contenido) return;
  actual = r;
  pintarCarpeta(r);
  pintarClientes(r);
}

const entradasDe = (n) => `${n ?? 0}${n === 1 ? ' entrada' : ' entradas'}`;

function estadoDelCliente(c) {
  if (c.error !== undefined && c.error !== null) return [errorDe(c), 'mal'];
  if (c.sinRellenar) return [c.ruta + ' está sin rellenar: no sale en la «K» hasta que lo rellenes.', 'mal'];
  const buzon = c.buzon ? c.buzon.ruta + ': ' + entradasDe(c.buzon.entradas) + '.' : 'Todavía no hay nada apuntado en sus chats.';
  return [c.ruta + ': ' + (c.palabras ?? 0) + ' palabras. ' + buzon, ''];
}

export function pintarClientes(r) {
  const clientes = r?.contenido?.clientes ?? [];
  const lista = $('listaClientes');
  if (clientes.length === 0) {
    lista.replaceChildren(linea('Todavía no tienes clientes. Cada uno es un archivo perfil-<nombre>.md en tu carpeta: añádelo aquí abajo.'));
    return;
  }
  lista.replaceChildren(...clientes.map((c) => {
    const li = elemento('li', undefined, 'programa cliente');
    li.dataset.cliente = c.nombre;
    const [texto, clase] = estadoDelCliente(c);
    const botones = elemento('p', undefined, 'botones');
    // The name said to screen readers starts with the button's own words.
    botones.append(botonDe('Su perfil', 'Su perfil. Abrir el perfil de ' + c.nombre, () => abrirArchivo(c.ruta)));
    if (c.buzon) botones.append(botonDe('Lo apuntado', 'Lo apuntado. Abrir lo apuntado de ' + c.nombre, () => abrirArchivo(c.buzon.ruta)));
    li.append(elemento('strong', c.nombre, 'nombre'), elemento('span', texto, `estado ${clase}`.trim()), botones);
    return li;
  }));
}

async function añadirCliente() {
  const caja = $('nombreCliente');
  const r = conCarpeta(await pedir({ tipo: 'añadirCliente', nombre: caja.value }));
  caja.value = '';
  await pintar();
  await abrirArchivo(r.ruta);
}

partes.companeros = pintarCarpeta;
partes.clientes = pintarClientes;
partes.archivos = pintarArchivos;

function prepararLaMemoria() {
  alPulsar('botonPreparar', prepararCarpeta);
  alPulsar('botonCambiar', elegir);
  alPulsar('guardarArchivo', guardarArchivo);
  alPulsar('deshacerArchivo', deshacerArchivo);
  $('texto').addEventListener('input', () => estadoDelArchivo(sinGuardar() ? 'Sin guardar.' : ''));
  $('formCliente').addEventListener('submit', (e) => {
    e.preventDefault();
    añadirCliente().catch(error);
  });
  globalThis.addEventListener('beforeunload', (e) => {
    if (!sinGuardar()) return;
    e.preventDefault();
    e.returnValue = '';
  });
}

if (globalThis.document?.getElementById('principal')) prepararLaMemoria();

// ==== end of Tu memoria ====

// ==== Inicio and the onboarding ====
//
// The start part: "Todo listo", the checklist of what stands and what is
// missing with a button for what the program can do, the old memory that
// can go to the Trash, and a button per chat site. Before it, while there is
// an app and some step is not done, the onboarding ("alta"): set up the
// computer and put the extension in the browser (window only), keep the code
// and start syncing, write the profile with a first conversation. The keys
// that make an action happen once are stored before the action starts, so
// overlapping repaints cannot do it twice.

// The mark of a checklist line that does not stand yet: a dot would hardly
// be seen.
const PENDIENTE = '○';
// How many steps, in words.
export const NUMEROS = { 1: 'un', 2: 'dos', 3: 'tres', 4: 'cuatro', 5: 'cinco' };
const REPINTAR_ALTA_MS = 4000;
const PASOS = ['pasoListo', 'pasoNavegador', 'pasoCodigo', 'pasoChat'];
const HECHO_DEL_PASO = { pasoListo: 'listo', pasoNavegador: 'navegador', pasoCodigo: 'codigo', pasoChat: 'perfil' };
// Where the app stays, by the window's system.
const LUGAR = { darwin: 'en Aplicaciones' };

// Onboarding state for the page's life.
let verAjustes = false;
let altaRecienAcabada = false;
let antesDelAlta = null;
let listoHay = null;
const pasosVistos = new Set();
const finesDeLienzo = new Set();
// The checklist reads the AI part's last program list (`ultimosProgramas`)
// and the last devices reply (`visto.dispositivos`).

const lugar = () => LUGAR[sistema] ?? LUGAR.darwin;
const sinFallo = (p) => Boolean(p?.ruta) && (p.error === undefined || p.error === null);

// The four facts of the onboarding and the devices reply they came from.
async function pasosDelAlta(r) {
  const dispositivos = await pedir({ tipo: 'dispositivos' }).catch(() => null);
  if (dispositivos) visto.dispositivos = dispositivos;
  const perfil = r.contenido?.perfil;
  const hechos = {
    listo: true,
    navegador: true,
    codigo: dispositivos?.sincronizacion?.activa === true,
    perfil: sinFallo(perfil) && !perfil.sinRellenar,
    dispositivos,
  };
  if (esVentana) {
    if (primeraVez && !(await almacen.leer('altaListoPasado'))) {
      listoHay ??= llamar('listoHay').then((x) => x?.algo === true, () => false);
      if (await listoHay) hechos.listo = false;
      else await almacen.guardar('altaListoPasado', true);
    }
    const e = await llamar('extension').catch(() => ({}));
    hechos.navegador = Boolean(e?.contacto);
  }
  return hechos;
}

// Whether the onboarding applies; when it does, it is painted.
export async function enAlta(r) {
  if (!r.app || (await almacen.leer('altaHecha'))) return false;
  const hechos = await pasosDelAlta(r);
  if (hechos.listo && hechos.navegador && hechos.codigo && hechos.perfil) {
    await almacen.guardar('altaHecha', true);
    if (antesDelAlta) altaRecienAcabada = true;
    return false;
  }
  if (verAjustes) return false;
  pintarAlta(hechos, r);
  enseñar('alta');
  await alCambiarElAlta(hechos);
  return true;
}

// Runs `despues` once when the canvas ends, however often it is opened.
function alAcabarLienzo(nombre, caja, pagina, acabada, despues) {
  const clave = `${nombre}|${caja.id}|${pagina}`;
  if (finesDeLienzo.has(clave)) return;
  finesDeLienzo.add(clave);
  acabada.then(() => {
    finesDeLienzo.delete(clave);
    return despues();
  }).catch(error);
}

function pintarAlta(hechos, r) {
  const hecho = (id) => hechos[HECHO_DEL_PASO[id]];
  for (const id of ['pasoListo', 'pasoNavegador']) {
    const ver = esVentana && (!hecho(id) || pasosVistos.has(id));
    $(id).hidden = !ver;
    if (ver && !hecho(id)) pasosVistos.add(id);
  }
  const visibles = PASOS.filter((id) => !$(id).hidden);
  $('altaTitulo').textContent = 'Tu alta, en ' + NUMEROS[visibles.length] + ' pasos';
  const ahora = visibles.find((id) => !hecho(id));
  for (const id of visibles) {
    const clase = hecho(id) ? 'hecho' : id === ahora ? 'ahora' : 'luego';
    const paso = $(id);
    paso.classList.remove('hecho', 'ahora', 'luego');
    paso.classList.add(clase);
    paso.querySelector('.ahora-paso').hidden = clase !== 'ahora';
    paso.querySelector('.hecho-paso').hidden = clase !== 'hecho';
  }
  const resumen = String(hechos.dispositivos?.resumen ?? '').split('\n')[0];
  $('pasoCodigo').querySelector('.hecho-paso').textContent = resumen || 'Tu memoria se sincroniza, cifrada.';
  const perfil = r.contenido?.perfil;
  $('pasoChat').querySelector('.hecho-paso').textContent = hechos.perfil
    ? 'Tu perfil está escrito: ' + perfil.ruta + ', ' + (perfil.palabras ?? 0) + ' palabras. En cada chat nuevo, Kobrel lo pone solo.'
    : '';
  $('altaVolver').textContent = 'Si cierras esta ventana, el alta sigue donde estaba: vuelve con «Kobrel», ' + lugar() + '.';
  const quienSoy = r.contenido?.quienSoy;
  const conMemoria = sinFallo(quienSoy) && !quienSoy.sinRellenar;
  $('altaConMemoria').hidden = !conMemoria;
  $('altaEntrevistaTexto').textContent = conMemoria ? 'Kobrel escribe tu perfil, lo que va a cada chat, en la IA que uses. Tu carpeta ya tiene quién eres: elige cómo, y después la IA. Se abre un chat nuevo con todo en la caja, y solo tienes que enviarlo y contestar.' : 'Kobrel escribe tu perfil con una entrevista de siete preguntas, en la IA que uses. Elige cuál: se abre un chat nuevo con la entrevista en la caja, y solo tienes que enviarla y contestar.';
  if (!esVentana) return;
  if (ahora === 'pasoListo') {
    const caja = $('lienzoListo');
    alAcabarLienzo('listo', caja, '', abrirLienzo('listo', caja), async () => {
      await almacen.guardar('altaListoPasado', true);
      await repintar();
    });
  } else if (ahora === 'pasoCodigo') {
    const caja = $('lienzoCodigo');
    alAcabarLienzo('dispositivos', caja, 'codigo', abrirLienzo('dispositivos', caja, { pagina: 'codigo', cerrar: true }), repintar);
  }
}

// Whether the mark `clave` was not there yet; it is there now. Read and set
// in one transaction, so of two repaints running at once only one sees it
// missing.
const marcarPorPrimeraVez = async (clave) => !(await almacen.cambiar(clave, (ya) => (ya ? undefined : true))).antes;

async function alCambiarElAlta(hechos) {
  antesDelAlta = hechos;
  if (esVentana && hechos.listo && !hechos.navegador && (await marcarPorPrimeraVez('altaTiendaAbierta'))) {
    await abrirLaTienda().catch(error);
  }
  if (!esVentana && !hechos.codigo && (await marcarPorPrimeraVez('altaCodigoAbierto'))) {
    await pedir({ tipo: 'abrirDispositivos', pagina: 'codigo' }).catch(error);
  }
}

function botonDeTexto(texto, accion, principal = false) {
  const b = document.createElement('button');
  b.type = 'button';
  if (principal) b.className = 'principal';
  b.textContent = texto;
  b.addEventListener('click', () => {
    Promise.resolve().then(() => accion(b)).catch(error);
  });
  return b;
}

// Opens the extension's store page, in `navegador` when given.
export async function abrirLaTienda(navegador) {
  const r = await llamar('tienda', navegador ? { navegador } : {});
  if (r.navegador) $('altaNavegadorTexto').textContent = 'Kobrel se pone en tus chats con su extensión, en el navegador donde usas ChatGPT o la IA que uses. Se ha abierto su página en la tienda, en ' + r.navegador + ': pulsa «Añadir a Chrome» y, en el aviso, «Añadir extensión». Esta ventana sigue sola en cuanto la extensión esté puesta.';
  $('altaNavegadorEdge').hidden = r.navegador !== 'Edge';
  const otro = $('altaNavegadorOtro');
  otro.hidden = !r.otro;
  otro.textContent = r.otro ? 'Kobrel no funciona en ' + r.otro + ': tus chats con la IA tienen que ser en Chrome o en Edge.' : '';
  if (Array.isArray(r.navegadores) && r.navegadores.length > 1) {
    const botones = r.navegadores.map((n) => botonDeTexto('Abrir la tienda en ' + n, () => abrirLaTienda(n)));
    $('altaTiendas').replaceChildren(...botones.flatMap((b, i) => (i ? [' ', b] : [b])));
  }
}

async function empezarEntrevista(web) {
  const conMemoria = !$('altaConMemoria').hidden && document.querySelector('input[name="altaEntrevista"][value="memoria"]').checked;
  await pedir({ tipo: 'empezarEntrevista', web, conMemoria });
  if (esVentana) aviso(NOMBRES[web] + ' se abre en tu navegador, con la entrevista en la caja.');
}

// The stand-alone set-up canvas of a window opened only for it.
export async function enseñarListoSolo() {
  const caja = $('lienzoListoSolo');
  alAcabarLienzo('listo', caja, '', abrirLienzo('listo', caja), () => llamar('cerrar'));
}

// The "Ya está." text, right after the onboarding ended.
function pintarListoAcabado() {
  $('botonVolverAlChat').hidden = true;
  const ya = 'Ya está. Abre un chat nuevo en tu IA: Kobrel pone tu perfil solo, y apunta en tu carpeta lo que aprenda de ti.';
  $('textoListo').textContent = esVentana ? ya + ' Kobrel se queda ' + lugar() + ', para cuando quieras ver tu memoria o tus dispositivos.' : ya;
}

// ---- Todo listo ----

export async function pintarTodoListo(r = actual) {
  if (!visible('todoListo')) return;
  const listo = await pedir({ tipo: 'listo' }).catch(() => null);
  const lista = todoListo({ contenido: r?.contenido, programas: ultimosProgramas, dispositivos: visto.dispositivos, listo });
  $('todoListoTitulo').textContent = lista.titulo;
  $('inicioTitulo').textContent = lista.titulo;
  $('listaTodoListo').replaceChildren(...lista.lineas.map((l) => {
    const li = document.createElement('li');
    li.className = 'listo';
    const marca = document.createElement('span');
    marca.className = `marca-listo ${l.clase}`.trim();
    marca.textContent = l.bien ? '✓' : PENDIENTE;
    const texto = document.createElement('span');
    texto.className = `texto ${l.clase}`.trim();
    texto.textContent = l.texto;
    li.append(marca, texto);
    if (l.accion) li.append(botonDeTexto(l.accion.etiqueta, () => hacerDeTodoListo(l.accion)));
    return li;
  }));
  const caja = $('memoriaAnterior');
  caja.hidden = !lista.papelera;
  $('memoriaAnteriorTexto').textContent = lista.papelera?.texto ?? '';
  const b = $('botonPapelera');
  b.hidden = !lista.papelera?.boton;
  b.textContent = lista.papelera?.boton ?? '';
}

async function hacerDeTodoListo(accion) {
  if (accion.que === 'programa') {
    const p = (ultimosProgramas ?? []).find((x) => x.clave === accion.programa);
    if (!p) return;
    ir('ias');
    await verCambios(p);
  } else if (accion.que === 'dispositivos') {
    await abrirDispositivos('');
  } else if (accion.que === 'preferencias') {
    await pedir({ tipo: 'ponerPreferencias' });
    if (esVentana) aviso('Se han abierto los ajustes de tu cuenta de Claude en tu navegador, con el párrafo escrito: pulsa allí «Guardar».');
  }
}

async function mandarALaPapelera() {
  const b = $('botonPapelera');
  b.disabled = true;
  try {
    const r = await pedir({ tipo: 'papelera' });
    const hecho = $('papeleraHecho');
    hecho.textContent = r?.texto ?? '';
    hecho.hidden = false;
    await pintarTodoListo();
  } finally {
    b.disabled = false;
  }
}

partes.alta = enAlta;
partes.recienAcabada = () => altaRecienAcabada;
partes.listoSolo = enseñarListoSolo;
partes.listo = pintarListoAcabado;
partes.todoListo = pintarTodoListo;

function prepararElInicio() {
  const chats = Object.entries(NOMBRES).map(([web, nombre]) => botonDeTexto(nombre, () => pedir({ tipo: 'abrirChat', web })));
  $('botonesChats').replaceChildren(...chats);
  $('altaWebs').replaceChildren(...Object.entries(NOMBRES).map(([web, nombre]) => botonDeTexto(nombre, () => empezarEntrevista(web))));
  alPulsar('altaTienda', () => abrirLaTienda());
  alPulsar('altaCodigo', () => pedir({ tipo: 'abrirDispositivos', pagina: 'codigo' }));
  alPulsar('altaAjustes', () => {
    verAjustes = true;
    return repintar();
  });
  alPulsar('botonPapelera', mandarALaPapelera);
  const refrescar = () => {
    if (visible('todoListo')) pintarTodoListo().catch(() => {});
  };
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible') refrescar();
  });
  if (esVentana) globalThis.addEventListener('focus', refrescar);
  setInterval(() => {
    if (!visible('alta') || (!esVentana && document.visibilityState !== 'visible')) return;
    pintar().catch(() => {});
  }, REPINTAR_ALTA_MS);
}

if (globalThis.document?.getElementById('principal')) prepararElInicio();

// ==== end of Inicio and the onboarding ====

// ---- Start-up ----

function alPulsar(id, f) {
  $(id).addEventListener('click', () => {
    Promise.resolve().then(f).catch(error);
  });
}

async function empezar() {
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
    $('error').hidden = true;
    $('cargando').hidden = false;
    return repintar();
  });
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible' && actual && !actual.app && !actual.carpeta) repintar();
  });

  if (esVentana) {
    const v = await llamar('ventana').catch(() => ({}));
    sistema = v.sistema ?? '';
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

if (globalThis.document?.getElementById('principal')) empezar();
