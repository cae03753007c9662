// The control panel's back end inside the app window: it answers the
// panel's requests in the page. The memory folder is reached through the
// bridge client and the folder rules, over the web view's message channel to
// a bridge session the program runs; what only the window does (open a chat
// in the browser, draw a canvas, bring itself forward) is a window
// operation. The program answers both by calling the page's global
// `kobrelRecibir` with the reply's JSON text; unasked pushes arrive there too.
//
// Messages to the program are JSON texts, never objects. Window requests are
// numbered "v1", "v2"...; bridge requests carry "p" + the bridge client's own
// number, set back to the plain number in the reply the client sees.
//
// Runs on the page's single event loop; nothing here outlives the page.

import * as almacen from './almacen.js';
import { quienSoy } from './carpeta.js';
import { componer } from './protocolo/marcas.js';
import { laApp, Puente, raizDelPuente } from './puente.js';
import * as servicio from './servicio.js';
import { faltaDeLaCarpeta, faltaUnArchivo, textoDelFallo } from './textos.js';
import { NOMBRES } from './webs.js';

// A bridge request may take long in the window (a folder picker stays open
// while the person chooses).
export const ESPERA_PUENTE = 120000;

const esperando = new Map();
const oyentes = [];
let numero = 0;
let cola = Promise.resolve();
let modosPorDefecto = null;

const enviar = (objeto) => globalThis.webkit.messageHandlers.kobrel.postMessage(JSON.stringify(objeto));

// A reply or a push from the program, as JSON text or as an object.
export function kobrelRecibir(entrada) {
  let m = entrada;
  if (typeof m === 'string') {
    try {
      m = JSON.parse(m);
    } catch {
      return;
    }
  }
  if (!m || typeof m !== 'object') return;
  if (m.empuje !== undefined) {
    for (const f of [...oyentes]) {
      try {
        f(m);
      } catch {
        // a listener's failure is its own
      }
    }
    return;
  }
  const f = esperando.get(m.id);
  if (!f) return;
  esperando.delete(m.id);
  f(m);
}
globalThis.kobrelRecibir = kobrelRecibir;

// A window operation; no time limit: it waits until its reply comes.
export function llamar(op, datos = {}) {
  const id = `v${++numero}`;
  return new Promise((resolver, rechazar) => {
    esperando.set(id, (r) => {
      if (r.error === undefined) return resolver(r);
      const e = new Error(r.error);
      e.name = r.nombre ?? 'Error';
      rechazar(e);
    });
    try {
      enviar({ ...datos, id, op });
    } catch (e) {
      esperando.delete(id);
      rechazar(e);
    }
  });
}

export function alEmpuje(f) {
  oyentes.push(f);
}

// The port the bridge client talks through: a reply is handed to its
// listeners with its plain number; disconnecting does nothing, the next
// request simply makes a new port.
class PuertoDeLaVentana {
  #oyentes = [];
  onMessage = { addListener: (f) => this.#oyentes.push(f) };
  onDisconnect = { addListener: () => {} };

  postMessage(m) {
    const clave = `p${m.id}`;
    esperando.set(clave, (r) => {
      const respuesta = { ...r, id: m.id };
      for (const f of this.#oyentes) f(respuesta);
    });
    enviar({ ...m, id: clave });
  }

  disconnect() {}
}

export const puente = new Puente(() => new PuertoDeLaVentana(), { espera: ESPERA_PUENTE });

// The program's reply without its request number.
const pedirALaApp = async (op, datos) => {
  const { id, ...r } = await puente.pedir(op, datos);
  return r;
};

// Runs `trabajo` after every write queued before it, whatever their outcome.
export function enOrden(trabajo) {
  const r = cola.then(() => trabajo(), () => trabajo());
  cola = r.catch(() => {});
  return r;
}

// A file of the page folder, as text.
export async function recurso(ruta) {
  const r = await fetch(ruta).catch(() => null);
  if (!r?.ok) throw new Error(faltaUnArchivo(ruta));
  return r.text();
}

const medios = {
  enOrden,
  paraDeshacer: almacen.paraDeshacer,
  deshacer: almacen.deshacer,
  olvidarDeshacer: almacen.olvidarDeshacer,
  recurso,
};

async function carpetaAbierta(hola) {
  const a = hola ?? (await pedirALaApp('hola'));
  if (a.carpeta && a.existe) return { raiz: raizDelPuente(puente, a.nombre) };
  if (a.carpeta) return { falta: 'carpeta', noEsta: true, ruta: a.carpeta };
  return { falta: 'carpeta' };
}
const conCarpeta = (hacer) => async (m) => hacer(await carpetaAbierta(), m, medios);

// How the profile enters each chat site unless the person chose: from the
// sites' built-in entries, read once.
function porDefecto() {
  modosPorDefecto ??= (async () => {
    const modos = {};
    for (const k of Object.keys(NOMBRES)) modos[k] = JSON.parse(await recurso(`webs/${k}.json`)).adjunto?.porDefecto === true ? 'adjunto' : 'caja';
    return modos;
  })().catch((e) => {
    modosPorDefecto = null;
    throw e;
  });
  return modosPorDefecto;
}

async function ajustes() {
  const p = (await pedirALaApp('hola')).preferencias ?? {};
  return {
    perfilSolo: p.perfilSolo ?? true,
    conBuzon: p.conBuzon ?? true,
    avisarSalud: p.avisarSalud ?? false,
    modos: { ...(await porDefecto()), ...(p.modos ?? {}) },
  };
}

// Changes the given preferences only; the reply is the whole record.
const ponerPreferencias = (preferencias) => pedirALaApp('preferencias', { preferencias });

async function guardarAjustes(m) {
  const cambios = {};
  for (const k of ['perfilSolo', 'conBuzon', 'avisarSalud', 'modos']) if (m[k] !== undefined) cambios[k] = m[k];
  await ponerPreferencias(cambios);
  return ajustes();
}

async function idioma() {
  return (await pedirALaApp('hola')).preferencias?.idioma === 'en' ? 'en' : 'es';
}

// What the extension last told the app; a failure is an empty report.
const loDeLaExtension = () => llamar('extension').catch(() => ({}));

async function estado() {
  const hola = await pedirALaApp('hola');
  const r = {
    idioma: hola.preferencias?.idioma === 'en' ? 'en' : 'es',
    arranques: [],
    app: laApp(hola),
  };
  const lado = await loDeLaExtension();
  r.pendientes = lado.informe?.pendientes ?? 0;
  // Whether an extension has ever talked to this app.
  r.conExtension = Boolean(lado.contacto);
  if (!hola.carpeta) return r;
  r.carpeta = hola.nombre;
  r.ruta = hola.carpeta;
  r.permiso = hola.existe ? 'granted' : 'noEsta';
  if (!hola.existe) return r;
  const hecho = await servicio.contenido(raizDelPuente(puente, hola.nombre), medios);
  if (hecho.creados?.length) r.creados = hecho.creados;
  r.contenido = hecho.contenido;
  return r;
}

async function listo() {
  let r;
  try {
    r = await pedirALaApp('listo');
  } catch (e) {
    r = { sinListo: true, error: String(e?.message ?? e) };
  }
  const informe = (await loDeLaExtension()).informe;
  return { ...r, perfilEnUnChat: informe?.perfilEnUnChat ?? null, preferencias: informe?.preferenciasVistas ?? null };
}

// The interview (with the self-description when `conMemoria`), for the
// person to paste into a chat where no extension puts it: the closing line
// that says Kobrel keeps the profile by itself says who keeps it instead.
const GUARDA_KOBREL = 'Kobrel lo guarda en cuanto lo escribes.';
const GUARDO_YO = 'Yo lo copiaré en mi perfil.md.';
async function entrevistaParaPegar(m) {
  const valores = {};
  if (m.conMemoria) {
    const acceso = await carpetaAbierta();
    if (acceso.falta) throw new Error(faltaDeLaCarpeta(acceso.falta));
    valores['quien-soy'] = await quienSoy(acceso.raiz);
  }
  const nombre = m.conMemoria ? 'entrevista-con-memoria.es.md' : 'entrevista.es.md';
  return { texto: componer(await recurso(`protocolo/${nombre}`), valores).replace(GUARDA_KOBREL, GUARDO_YO) };
}

async function lasWebs() {
  const informe = (await loDeLaExtension()).informe;
  if (informe?.webs) return informe.webs;
  const webs = {};
  for (const [k, nombre] of Object.entries(NOMBRES)) webs[k] = { nombre, configuracion: { origen: 'extension' } };
  return { webs, salud: {}, app: null, malas: {}, propia: { version: 0, fecha: null } };
}

async function buscarWebs() {
  const b = await pedirALaApp('webs', { ya: true });
  return { ...(await lasWebs()), app: { buscada: b.webs?.buscada ?? null, error: b.webs?.error ?? null } };
}

async function elegirAspecto(m) {
  const p = m.aspecto ? await ponerPreferencias({ aspecto: m.aspecto }) : ((await pedirALaApp('hola')).preferencias ?? {});
  return { aspecto: p.aspecto ?? JSON.parse(await recurso('aspecto.json')).deSerie };
}

const conIdioma = (op, claves = []) => async (m) => {
  const datos = { idioma: await idioma() };
  for (const k of claves) datos[k] = m[k];
  return pedirALaApp(op, datos);
};

const SERVICIOS = {
  estado,
  listo,
  papelera: () => pedirALaApp('papelera'),
  pluginCowork: () => pedirALaApp('cowork'),
  ponerPreferencias: () => llamar('ponerPreferencias'),
  dispositivos: () => pedirALaApp('dispositivos'),
  empezarEntrevista: (m) => llamar('abrirChat', { web: m.web, encargo: { conMemoria: m.conMemoria ?? false } }),
  abrirChat: (m) => llamar('abrirChat', { web: m.web }),
  entrevistaParaPegar,
  archivos: conCarpeta(servicio.archivos),
  leerArchivo: conCarpeta(servicio.leerArchivo),
  guardarArchivo: conCarpeta(servicio.guardarArchivo),
  deshacer: conCarpeta(servicio.deshacer),
  añadirCliente: conCarpeta(servicio.añadirCliente),
  preparar: conCarpeta(servicio.preparar),
  ajustes,
  guardarAjustes,
  idioma: async (m) => {
    await ponerPreferencias({ idioma: m.idioma === 'en' ? 'en' : 'es' });
    return {};
  },
  elegirAspecto,
  lasWebs,
  buscarWebs,
  programas: conIdioma('programas'),
  vistaPrograma: conIdioma('vista', ['programa']),
  conectarPrograma: conIdioma('conectar', ['programa']),
  desconectarPrograma: (m) => pedirALaApp('desconectar', { programa: m.programa }),
  actualizarApp: () => pedirALaApp('actualizar'),
  elegirCarpeta: () => pedirALaApp('elegir'),
  carpetaElegida: () => ({}),
};

// Answers one panel request; failures become {"error"}.
export async function atender(m) {
  const tipo = m?.tipo;
  if (typeof tipo !== 'string' || !Object.hasOwn(SERVICIOS, tipo)) return { error: `La ventana de Kobrel no sabe hacer «${tipo}».` };
  try {
    return (await SERVICIOS[tipo](m)) ?? {};
  } catch (e) {
    return { error: textoDelFallo(e) };
  }
}
