// The background's core: the packaged files it reads, who sent a message, the app
// (its "hola" and the memory folder it names) and the one queue that every
// folder write goes through. Every other part of the background is built on it.
//
// Runs on the worker's single event loop, like the rest of the background.

import * as almacen from './almacen.js';
import { ID_DESARROLLO, SIN_APP } from './fondo-constantes.js';
import { Puente, raizDelPuente } from './puente.js';
import { hoy } from './respuestas.js';
import { faltaUnArchivo } from './textos.js';
import { webDeOrigen } from './webs.js';

// Adds nothing to `f` by itself: returns the core's functions, built from
// `f.chrome`, `f.conectar`, `f.ahora` and `f.leerRecurso`. `f` is the whole
// background, read when a call is made.
export function crearNucleo(f) {
  const { conectar, ahora, chrome, leerRecurso } = f;

  const puente = new Puente(conectar);
  const recursos = new Map();
  let sinAppHasta = 0;
  let holaEnCamino = null;
  let cola = Promise.resolve();

  const hoyAhora = () => hoy(new Date(ahora()));

  // ---- Packaged files ----

  const leer = leerRecurso ?? (async (ruta) => {
    const r = await fetch(chrome.runtime.getURL(ruta)).catch(() => null);
    if (!r?.ok) throw new Error(faltaUnArchivo(ruta));
    return r.text();
  });

  function recurso(ruta) {
    if (!recursos.has(ruta)) {
      const p = leer(ruta).catch(() => {
        recursos.delete(ruta);
        throw new Error(faltaUnArchivo(ruta));
      });
      recursos.set(ruta, p);
    }
    return recursos.get(ruta);
  }
  const texto = (nombre) => recurso(`protocolo/${nombre}`);

  // ---- Senders ----

  function webDe(sender) {
    let origen = null;
    try {
      origen = new URL(sender?.url ?? sender?.origin).origin;
    } catch {
      origen = sender?.origin ?? null;
    }
    const web = webDeOrigen(origen);
    if (!web) throw new Error('Kobrel no conoce esta web.');
    return web;
  }
  const webOnada = (sender) => {
    try {
      return webDe(sender);
    } catch {
      return null;
    }
  };

  // Whether the sender is one of this extension's own pages (the panel).
  function esPropia(sender) {
    const raiz = chrome.runtime.getURL('');
    return sender?.id === chrome.runtime.id && typeof sender?.url === 'string' && sender.url.startsWith(raiz);
  }

  // ---- The app and the folder ----

  // The app's state ("hola"), or null when it is not installed. A missing
  // app is remembered for a few seconds. Requests that come while a "hola"
  // is on its way share it (a panel asks for its parts together).
  function app() {
    if (ahora() < sinAppHasta) return Promise.resolve(null);
    holaEnCamino ??= preguntarHola().finally(() => {
      holaEnCamino = null;
    });
    return holaEnCamino;
  }

  async function preguntarHola() {
    try {
      const hola = await puente.pedir('hola', { extension: chrome.runtime.getManifest().version });
      if (hola.carpeta && hola.existe) f.guardarPendientes().catch(() => {});
      return hola;
    } catch (e) {
      if (e.name !== 'SinApp') throw e;
      sinAppHasta = ahora() + SIN_APP;
      return null;
    }
  }

  async function carpetaAbierta(hola) {
    const a = hola === undefined ? await app() : hola;
    if (a) {
      if (a.carpeta && a.existe) return { raiz: raizDelPuente(puente, a.nombre) };
      if (a.carpeta) return { falta: 'carpeta', noEsta: true, ruta: a.carpeta };
      return { falta: 'carpeta' };
    }
    if (chrome.runtime.id !== ID_DESARROLLO) return { falta: 'app' };
    const h = await almacen.leer('carpeta');
    if (!h) return { falta: 'carpeta' };
    if ((await h.queryPermission({ mode: 'readwrite' })) !== 'granted') return { falta: 'permiso', nombre: h.name };
    return { raiz: h };
  }

  // The folder for a chat, with the app's "hola" it came from (not part of
  // a lack), so that one operation asks the app once.
  async function carpetaDelChat() {
    const hola = await app();
    const acceso = await carpetaAbierta(hola);
    if (!acceso.falta) return Object.defineProperty(acceso, 'hola', { value: hola });
    return { ...acceso, pendientes: (await almacen.leer('pendientes'))?.length ?? 0 };
  }

  // Runs `trabajo` after every write queued before it, whatever their outcome.
  function enOrden(trabajo) {
    const r = cola.then(() => trabajo(), () => trabajo());
    cola = r.catch(() => {});
    return r;
  }

  // ---- The panel's folder services ----

  const medios = {
    enOrden,
    paraDeshacer: almacen.paraDeshacer,
    deshacer: almacen.deshacer,
    olvidarDeshacer: almacen.olvidarDeshacer,
    recurso,
  };
  const conCarpeta = (hacer) => async (m) => hacer(await carpetaAbierta(), m, medios);

  return {
    puente, hoyAhora, recurso, texto, webDe, webOnada, esPropia, app, carpetaAbierta, carpetaDelChat, enOrden,
    medios, conCarpeta,
  };
}
