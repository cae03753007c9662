// The extension's background (Manifest V3 service worker): the only part of
// the extension that opens the memory folder. The chat pages tell it what
// they see and it reads and writes the folder, composes the prompt texts and
// says what to hide; the panel asks it for the folder and the app's
// features. It talks to nothing but itself and the app on this computer.
//
// Everything runs on the worker's single event loop; the worker may be
// stopped when idle, so what must last is in the local store. Folder writes
// go through one write queue. Importing this module has no side effect but
// registering the listener, and only when the browser's runtime is there.

import * as almacen from './almacen.js';
import * as carpeta from './carpeta.js';
import { componer, juntarResultados, lineaDelBuzon } from './protocolo/marcas.js';
import { NOMBRE, Puente, raizDelPuente } from './puente.js';
import { archivosDe, cierre, firma, hoy, laMasVieja, leerRespuesta, permitidos, tocaRevision } from './respuestas.js';
import * as servicio from './servicio.js';
import { CHAT_NUEVO, elegir, leerConfiguracion, NOMBRES, WEBS, webDeOrigen } from './webs.js';

export const ADJUNTO = 'kobrel-perfil.md';
export const ID_DESARROLLO = 'ponmlkjihgfedcbaponmlkjihgfedcba';
export const PASAJEROS = new Set(['SinApp', 'AppCerrada', 'SinCarpeta', 'NotAllowedError']);
export const SIN_APP = 5000;
export const ENTREVISTA_PEDIDA = 30 * 60 * 1000;
export const MAX_REVISIONES = 10;
export const VIDA_REVISION = 604800000;
export const MAX_LEIDAS = 500;
export const MAX_PENDIENTES = 100;
export const MAX_PESTAÑAS = 200;
export const MAX_ATADAS = 2000;
export const MAX_CHATS = 200;
export const ENVIO_VALE = 30 * 60 * 1000;

const MODOS = new Set(['adjunto', 'caja']);
const BANDERAS = { perfilSolo: true, conBuzon: true, avisarSalud: false };
const PREFERENCIAS = ['perfilSolo', 'conBuzon', 'avisarSalud', 'modos', 'idioma', 'aspecto'];
const TEXTOS_DE_CHAT = { entrevista: 'entrevista.es.md', entrevistaConMemoria: 'entrevista-con-memoria.es.md', consolidacion: 'consolidacion.es.md', consolidacionCliente: 'consolidacion-cliente.es.md' };

const recortarFinal = (t) => t.replace(/\s+$/, '');
const esBuzon = (nombre) => /^aprendizajes(-[a-z0-9][a-z0-9-]*)?\.md$/.test(nombre.toLowerCase());
export { esBuzon };

// One background. `chrome` is the browser's extension API (or a fake);
// `conectar` opens the native-messaging port; `ahora` gives the time in ms;
// `leerRecurso` reads a packaged file as text.
export function crearFondo({
  chrome,
  conectar = () => chrome.runtime.connectNative(NOMBRE),
  ahora = () => Date.now(),
  leerRecurso,
} = {}) {
  const puente = new Puente(conectar);
  const recursos = new Map();
  let sinAppHasta = 0;
  let cola = Promise.resolve();
  let pasando = null;
  let guardando = null;
  let websPropias = null;

  const hoyAhora = () => hoy(new Date(ahora()));

  // ---- Packaged files ----

  const leer = leerRecurso ?? (async (ruta) => {
    const r = await fetch(chrome.runtime.getURL(ruta));
    if (!r.ok) throw new Error(`falta ${ruta}`);
    return r.text();
  });

  function recurso(ruta) {
    if (!recursos.has(ruta)) {
      const p = leer(ruta).catch(() => {
        recursos.delete(ruta);
        throw new Error(`falta ${ruta}`);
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
  // app is remembered for a few seconds.
  async function app() {
    if (ahora() < sinAppHasta) return null;
    try {
      const hola = await puente.pedir('hola', { extension: chrome.runtime.getManifest().version });
      if (hola.carpeta && hola.existe) guardarPendientes().catch(() => {});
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

  async function carpetaDelChat() {
    const acceso = await carpetaAbierta();
    if (!acceso.falta) return acceso;
    return { ...acceso, pendientes: (await almacen.leer('pendientes'))?.length ?? 0 };
  }

  // Runs `trabajo` after every write queued before it, whatever their outcome.
  function enOrden(trabajo) {
    const r = cola.then(() => trabajo(), () => trabajo());
    cola = r.catch(() => {});
    return r;
  }

  // ---- Site configurations ----

  async function webs() {
    if (!websPropias) websPropias = leerConfiguracion(await recurso('webs/webs.json'));
    const bajada = await almacen.leer('websBajada').catch(() => undefined);
    return elegir(websPropias, bajada ? leerConfiguracion(bajada.contenido) : null);
  }

  // ---- Preferences ----

  // The app's preferences from its "hola", none without the app; an app
  // with none stored gets the extension's own, once.
  async function preferenciasDeLaApp(hola) {
    let a = hola;
    if (a === undefined) {
      try {
        a = await app();
      } catch {
        a = null;
      }
    }
    const p = a?.preferencias;
    if (p && !p.guardadas) pasarPreferencias().catch(() => {});
    return p ?? null;
  }

  function pasarPreferencias() {
    if (!pasando) {
      pasando = (async () => {
        const datos = {};
        for (const k of PREFERENCIAS) {
          const v = await almacen.leer(k);
          if (v !== undefined) datos[k] = v;
        }
        if (datos.perfilSolo === undefined) datos.perfilSolo = true;
        await puente.pedir('preferencias', { preferencias: datos });
      })().finally(() => {
        pasando = null;
      });
    }
    return pasando;
  }

  async function ajustes(hola) {
    const porDefecto = {};
    for (const [k, e] of Object.entries(await webs())) porDefecto[k] = e.adjunto?.porDefecto ? 'adjunto' : 'caja';
    const p = await preferenciasDeLaApp(hola);
    const de = p?.guardadas ? (k) => p[k] : (k) => almacen.leer(k);
    const r = {};
    for (const [k, v] of Object.entries(BANDERAS)) r[k] = (await de(k)) ?? v;
    r.modos = { ...porDefecto, ...((await de('modos')) ?? {}) };
    return r;
  }

  async function guardarAjustes(m) {
    const cambios = {};
    for (const k of Object.keys(BANDERAS)) if (typeof m[k] === 'boolean') cambios[k] = m[k];
    if (m.modos && typeof m.modos === 'object') {
      const modos = {};
      for (const [k, v] of Object.entries(m.modos)) if (k in WEBS && MODOS.has(v)) modos[k] = v;
      if (Object.keys(modos).length) cambios.modos = { ...((await almacen.leer('modos')) ?? {}), ...modos };
    }
    for (const [k, v] of Object.entries(cambios)) await almacen.guardar(k, v);
    const p = await preferenciasDeLaApp();
    if (p && Object.keys(cambios).length) await puente.pedir('preferencias', { preferencias: cambios });
    return ajustes();
  }

  async function idioma(hola) {
    const p = await preferenciasDeLaApp(hola);
    const i = p?.idioma ?? (await almacen.leer('idioma')) ?? 'es';
    return i === 'en' ? 'en' : 'es';
  }

  async function ponerIdioma(m) {
    const i = m.idioma === 'en' ? 'en' : 'es';
    await almacen.guardar('idioma', i);
    if (await preferenciasDeLaApp()) await puente.pedir('preferencias', { preferencias: { idioma: i } });
    return {};
  }

  // ---- Instructions for a new chat ----

  // The last inbox entries for the instructions; an inbox that cannot be
  // read leaves them out and says why, a passing failure is not swallowed.
  async function entradasPara(raiz, cliente, dicho) {
    try {
      return await carpeta.apuntado(raiz, carpeta.MAX_APUNTADO, cliente);
    } catch (e) {
      if (PASAJEROS.has(e.name)) throw e;
      if (!dicho.sinApuntado) dicho.sinApuntado = e.message;
      return [];
    }
  }

  // `leido`: the profile when the caller has just read it.
  async function componerInstrucciones(raiz, cliente, sender, leido) {
    const p = leido ?? (await carpeta.perfil(raiz));
    if (p.falta || p.sinRellenar) return { sinPerfil: true };
    const [lengua, prefs] = [await idioma(), await ajustes()];
    const dicho = {};
    let perfil = recortarFinal(p.texto);
    if (prefs.conBuzon) {
      const entradas = await entradasPara(raiz, undefined, dicho);
      if (entradas.length) {
        perfil += `\n\n${recortarFinal(componer(await texto(`apuntado.${lengua}.md`), { lineas: entradas.join('\n') }))}`;
      }
    }
    if (cliente) {
      const c = await carpeta.perfilDe(raiz, cliente);
      if (c.sinRellenar) {
        throw new Error(`el perfil de tu cliente «${c.cliente}», ${c.ruta}, está sin rellenar. Rellénalo en Kobrel, en «Tu memoria», «Tus clientes», o elige otro con la «K».`);
      }
      let parte = recortarFinal(c.texto);
      if (prefs.conBuzon) {
        const entradas = await entradasPara(raiz, c.cliente, dicho);
        if (entradas.length) {
          parte += `\n\n${recortarFinal(componer(await texto(`apuntado-cliente.${lengua}.md`), { cliente: c.cliente, lineas: entradas.join('\n') }))}`;
        }
      }
      perfil += `\n\n${recortarFinal(componer(await texto(`cliente.${lengua}.md`), { cliente: c.cliente, perfil: parte }))}`;
    }
    const web = webDe(sender);
    const [es, en] = [await texto('instrucciones.es.md'), await texto('instrucciones.en.md')];
    const r = {
      clase: 'instrucciones',
      texto: componer(await texto(`instrucciones.${lengua}.md`), { perfil }),
      archivo: { nombre: ADJUNTO, contenido: `${recortarFinal(componer(await texto(`instrucciones-adjunto.${lengua}.md`), { perfil }))}\n` },
      modo: prefs.modos[web] ?? 'caja',
      automatico: prefs.perfilSolo,
      firmasCaja: [firma(es), firma(en)],
      cierresCaja: [cierre(es), cierre(en)],
    };
    if (dicho.sinApuntado) r.sinApuntado = dicho.sinApuntado;
    return r;
  }

  async function inicio(m, sender) {
    const acceso = await carpetaDelChat();
    if (acceso.falta) return acceso;
    const p = await carpeta.perfil(acceso.raiz);
    const tab = sender?.tab?.id;
    const web = webOnada(sender);
    if (p.falta || p.sinRellenar) {
      const conMemoria = await conMemoriaPedida(tab);
      if (await entrevistaPedida(tab)) {
        await almacen.guardar('avisoSinPerfil', hoyAhora());
        return { sinPerfil: true, entrevista: true, conMemoria };
      }
      const encargo = await encargoDeLaApp(web);
      if (encargo?.tipo === 'entrevista') {
        await almacen.guardar('avisoSinPerfil', hoyAhora());
        return { sinPerfil: true, entrevista: true, conMemoria: Boolean(encargo.conMemoria) };
      }
      const dia = hoyAhora();
      const { antes } = await almacen.cambiar('avisoSinPerfil', (d) => (d === dia ? undefined : dia));
      return antes === dia ? { sinPerfil: true } : { sinPerfil: true, avisar: true };
    }
    const cliente = m.cliente || undefined;
    const r = await componerInstrucciones(acceso.raiz, cliente, sender, p);
    await almacen.guardar('perfilEnUnChat', { web: NOMBRES[web] ?? web ?? '', cuando: new Date(ahora()).toISOString() }).catch(() => {});
    if (!cliente) r.revision = (await conRevision(web)) && (await tocaLaRevision(acceso.raiz));
    return r;
  }

  async function instrucciones(m, sender) {
    const acceso = await carpetaDelChat();
    if (acceso.falta) return acceso;
    return componerInstrucciones(acceso.raiz, m.cliente || undefined, sender);
  }

  async function situacion() {
    const acceso = await carpetaDelChat();
    if (acceso.falta) return acceso;
    const p = await carpeta.perfil(acceso.raiz);
    return {
      perfil: !p.falta && !p.sinRellenar,
      clientes: await carpeta.clientesListos(acceso.raiz),
      guardados: await loGuardado(),
    };
  }

  // ---- Interviews ----

  async function entrevista() {
    const acceso = await carpetaDelChat();
    if (acceso.falta) return acceso;
    return { clase: 'entrevista', texto: componer(await texto(TEXTOS_DE_CHAT.entrevista), {}), adjunto: ADJUNTO };
  }

  async function entrevistaConMemoria() {
    const acceso = await carpetaDelChat();
    if (acceso.falta) return acceso;
    const quienSoy = await carpeta.quienSoy(acceso.raiz);
    return {
      clase: 'entrevistaConMemoria',
      texto: componer(await texto(TEXTOS_DE_CHAT.entrevistaConMemoria), { 'quien-soy': quienSoy }),
      adjunto: ADJUNTO,
    };
  }

  async function empezarEntrevista(m) {
    const web = typeof m.web === 'string' && Object.hasOwn(WEBS, m.web) ? m.web : null;
    if (!web) throw new Error('Kobrel no conoce esa web.');
    const tab = await chrome.tabs.create({ url: WEBS[web] + CHAT_NUEVO[web] });
    await enOrden(async () => {
      const limite = ahora() - ENTREVISTA_PEDIDA;
      const pedidas = Object.fromEntries(Object.entries((await almacen.leer('entrevistaPedida')) ?? {}).filter(([, t]) => t >= limite));
      pedidas[tab.id] = ahora();
      await almacen.guardar('entrevistaPedida', pedidas);
      const conMemoria = Object.fromEntries(Object.entries((await almacen.leer('entrevistaConMemoria')) ?? {}).filter(([t]) => t in pedidas));
      if (m.conMemoria) conMemoria[tab.id] = true;
      else delete conMemoria[tab.id];
      await almacen.guardar('entrevistaConMemoria', conMemoria);
    });
    return {};
  }

  async function conMemoriaPedida(tab) {
    if (tab === undefined || tab === null) return false;
    return Boolean(((await almacen.leer('entrevistaConMemoria')) ?? {})[tab]);
  }

  // Whether an interview was asked for this tab within 30 minutes; asking
  // consumes it.
  function entrevistaPedida(tab) {
    if (tab === undefined || tab === null) return Promise.resolve(false);
    return enOrden(async () => {
      const pedidas = (await almacen.leer('entrevistaPedida')) ?? {};
      const cuando = pedidas[tab];
      if (cuando === undefined) return false;
      delete pedidas[tab];
      await almacen.guardar('entrevistaPedida', pedidas);
      return ahora() - cuando <= ENTREVISTA_PEDIDA;
    });
  }

  // The app's errand for this site, handed out once; none without the app.
  async function encargoDeLaApp(web) {
    if (!web) return null;
    try {
      if (!(await app())) return null;
      const r = await puente.pedir('encargo', { web });
      return r.tipo ? r : null;
    } catch {
      return null;
    }
  }

  // ---- Weekly review ----

  async function conRevision(web) {
    if (!web) return true;
    return (await webs())[web]?.revision !== false;
  }

  async function tocaLaRevision(raiz) {
    let lineas;
    try {
      lineas = await carpeta.apuntado(raiz, null);
    } catch (e) {
      if (PASAJEROS.has(e.name)) throw e;
      return false;
    }
    const dia = hoyAhora();
    const dias = { hoy: dia };
    for (const [k, clave] of [['hecha', 'revisionHecha'], ['aplazada', 'revisionAplazada'], ['avisada', 'revisionAvisada']]) {
      dias[k] = await almacen.leer(clave);
    }
    if (!tocaRevision(laMasVieja(lineas), dias)) return false;
    await almacen.guardar('revisionAvisada', dia);
    return true;
  }

  // Keeps the 10 newest reviews not older than 7 days, and the pointers to them.
  function podar(r) {
    const limite = ahora() - VIDA_REVISION;
    const vivos = Object.keys(r.porId)
      .filter((n) => r.porId[n].cuando >= limite)
      .sort((a, b) => Number(b) - Number(a))
      .slice(0, MAX_REVISIONES);
    const porId = Object.fromEntries(vivos.map((n) => [n, r.porId[n]]));
    const vivo = ([, n]) => Object.hasOwn(porId, n);
    return {
      porId,
      porPestaña: Object.fromEntries(Object.entries(r.porPestaña).filter(vivo)),
      porChat: Object.fromEntries(Object.entries(r.porChat).filter(vivo)),
    };
  }

  const vacias = (r) => ({ porId: { ...(r?.porId ?? {}) }, porPestaña: { ...(r?.porPestaña ?? {}) }, porChat: { ...(r?.porChat ?? {}) } });

  async function abrirRevision(nombre, base, tab) {
    let numero;
    await almacen.cambiar('revisiones', (viejas) => {
      const r = vacias(viejas);
      const mayor = Math.max(0, ...Object.keys(r.porId).map(Number));
      numero = String(Math.max(ahora(), mayor + 1));
      r.porId[numero] = { nombre: nombre.toLowerCase(), base, cuando: ahora() };
      if (tab !== undefined && tab !== null) r.porPestaña[tab] = numero;
      return podar(r);
    });
    return numero;
  }

  async function atarRevision(tab, chat) {
    if (tab === undefined || tab === null || !chat) return;
    await almacen.cambiar('revisiones', (viejas) => {
      const r = vacias(viejas);
      const n = r.porPestaña[tab];
      if (n !== undefined && r.porChat[chat] === undefined) r.porChat[chat] = n;
      return podar(r);
    });
  }

  async function laRevision(nombre, { numero, chat, tab } = {}) {
    const r = vacias(await almacen.leer('revisiones'));
    const n = numero ?? (chat ? r.porChat[chat] : undefined) ?? (tab !== undefined ? r.porPestaña[tab] : undefined);
    const revision = n === undefined ? undefined : r.porId[n];
    if (!revision || revision.nombre !== nombre.toLowerCase()) return null;
    return { ...revision, numero: n };
  }

  async function rebasarRevision(numero, base) {
    await almacen.cambiar('revisiones', (viejas) => {
      const r = vacias(viejas);
      if (!r.porId[numero]) return undefined;
      r.porId[numero] = { ...r.porId[numero], base };
      return r;
    });
  }

  async function consolidacion(m, sender) {
    const acceso = await carpetaDelChat();
    if (acceso.falta) return acceso;
    const web = webOnada(sender);
    if (!(await conRevision(web))) {
      throw new Error(`la revisión semanal no está disponible en ${NOMBRES[web]} por ahora: hazla en otra de tus IAs.`);
    }
    const cliente = m.cliente || undefined;
    const { textos, buzon } = await carpeta.revision(acceso.raiz, cliente);
    await abrirRevision(buzon.nombre, buzon.crudo, sender?.tab?.id);
    const nombre = cliente ? TEXTOS_DE_CHAT.consolidacionCliente : TEXTOS_DE_CHAT.consolidacion;
    return { clase: 'consolidacion', texto: componer(await texto(nombre), { fecha: hoyAhora(), ...textos }), adjunto: ADJUNTO };
  }

  async function aplazarRevision() {
    await almacen.guardar('revisionAplazada', hoyAhora());
    return {};
  }

  async function firmas() {
    const r = {};
    for (const [k, n] of Object.entries(TEXTOS_DE_CHAT)) r[k] = firma(await texto(n));
    return r;
  }

  // ---- Answers and waiting marks ----

  // Carries one mark to the folder; never fails: a failure is its result.
  // `desde`: {chat, pestaña} for an answer, {revision} for a waiting mark.
  async function hacer(raiz, marca, fecha, deja, cliente, desde) {
    const quien = marca.tipo === 'recordar' ? { texto: marca.texto } : marca.tipo === 'buscar' ? { palabras: marca.palabras } : { nombre: marca.nombre };
    try {
      if (marca.tipo === 'recordar') {
        const linea = lineaDelBuzon(marca, fecha);
        const r = await carpeta.apuntar(raiz, linea, cliente ?? '', await recurso('plantillas/aprendizajes.md'));
        if (r.repetida) return { tipo: 'recordar', texto: marca.texto, ruta: r.ruta, repetida: true };
        const n = await almacen.paraDeshacer({ tipo: 'apunte', ruta: r.ruta, linea: r.linea });
        return { tipo: 'recordar', texto: marca.texto, deduccion: marca.deduccion, ruta: r.ruta, deshacer: n };
      }
      if (marca.tipo === 'buscar') {
        const grupos = await carpeta.buscar(raiz, marca.palabras, cliente ?? undefined);
        const lineas = grupos.reduce((n, g) => n + g.lineas.length, 0);
        const nombre = `${lineas ? 'busqueda' : 'busqueda-vacia'}.${await idioma()}.md`;
        const texto = componer(await recurso(`protocolo/${nombre}`), { palabras: marca.palabras, lineas: juntarResultados(grupos) });
        return { tipo: 'buscar', palabras: marca.palabras, lineas, texto };
      }
      if (!deja.includes(marca.nombre)) return { tipo: 'archivo', nombre: marca.nombre, ignorado: true };
      let revision = null;
      if (esBuzon(marca.nombre)) {
        if ('revision' in desde) revision = desde.revision == null ? null : await laRevision(marca.nombre, { numero: desde.revision });
        else revision = await laRevision(marca.nombre, { chat: desde.chat, tab: desde.pestaña });
      }
      const r = await carpeta.escribirArchivo(raiz, marca.nombre, marca.contenido, revision?.base);
      if (r.igual) return { tipo: 'archivo', nombre: marca.nombre, ruta: r.ruta, igual: true };
      if (revision) await rebasarRevision(revision.numero, r.despues);
      const n = await almacen.paraDeshacer({ tipo: 'archivo', ruta: r.ruta, antes: r.antes, despues: r.despues });
      return { tipo: 'archivo', nombre: marca.nombre, ruta: r.ruta, deshacer: n };
    } catch (e) {
      return { tipo: marca.tipo, ...quien, error: String(e?.message ?? e), pasajero: PASAJEROS.has(e?.name) };
    }
  }

  // Puts a mark on the waiting list: {hecho, tirada} (what fell off, if any).
  async function esperar(marca, fecha, deja, cliente, desde, motivo) {
    let revision = null;
    if (marca.tipo === 'archivo' && esBuzon(marca.nombre)) {
      revision = (await laRevision(marca.nombre, { chat: desde.chat, tab: desde.pestaña }))?.numero ?? null;
    }
    const item = { id: crypto.randomUUID(), marca, fecha, deja: [...deja], cliente: cliente ?? null, revision };
    const { fuera } = await almacen.añadirALista('pendientes', item, MAX_PENDIENTES);
    const nombre = marca.tipo === 'archivo' ? { nombre: marca.nombre } : { texto: marca.texto };
    return { hecho: { tipo: marca.tipo, ...nombre, espera: true, motivo: motivo ?? null }, tiradas: fuera.map((f) => f.marca?.texto ?? f.marca?.nombre) };
  }

  const cuantasEsperan = async () => (await almacen.leer('pendientes'))?.length ?? 0;

  async function respuesta(m, sender) {
    const bloques = Array.isArray(m.bloques) ? m.bloques : [];
    const lectura = leerRespuesta(bloques);
    const r = { ocultar: lectura.ocultar, notas: lectura.notas };
    if (!m.final) return r;
    await olvidarEnvio(m.chat).catch(() => {});
    if (m.id !== undefined && m.id !== null) {
      let ya = false;
      await almacen.cambiar('leidas', (l) => {
        const lista = Array.isArray(l) ? l : [];
        if (lista.includes(m.id)) {
          ya = true;
          return undefined;
        }
        return [...lista, m.id].slice(-MAX_LEIDAS);
      });
      if (ya) return { ...r, yaLeida: true };
    }
    r.errores = [];
    r.hechos = [];
    if (lectura.marcas.length === 0 && lectura.errores.length === 0) return r;
    let acceso;
    try {
      acceso = await carpetaDelChat();
    } catch (e) {
      acceso = { falta: 'app', motivo: String(e?.message ?? e), pendientes: await cuantasEsperan() };
    }
    r.errores = lectura.errores.map((e) => e.motivo);
    if (lectura.marcas.length === 0) return r;

    const cliente = m.cliente || null;
    const deja = permitidos(m.inicios, await firmas(), cliente);
    const textos = [...(Array.isArray(m.textos) ? m.textos : []), ...(m.chat ? await textosDelChat(m) : [])];
    for (const k of textos) for (const n of archivosDe(k, cliente)) deja.add(n);
    const fecha = hoyAhora();
    const tab = sender?.tab?.id;
    const desde = { chat: m.chat ?? null, pestaña: tab };
    const hechos = [];
    const tiradas = [];

    if (acceso.falta) {
      const esperan = [];
      let busquedas = 0;
      for (const marca of lectura.marcas) {
        if (marca.tipo === 'buscar') {
          hechos.push({ tipo: 'buscar', error: true });
          busquedas++;
          continue;
        }
        const e = await esperar(marca, fecha, deja, cliente, desde, acceso.motivo);
        hechos.push(e.hecho);
        tiradas.push(...e.tiradas);
        esperan.push(marca.texto ?? marca.nombre);
      }
      const notas = leerRespuesta(bloques, hechos);
      return {
        ocultar: notas.ocultar, notas: notas.notas, errores: r.errores, hechos: [],
        falta: acceso.falta, noEsta: acceso.noEsta, ruta: acceso.ruta, motivo: acceso.motivo ?? null,
        pendientes: await cuantasEsperan(), esperan, busquedas, tiradas, tope: MAX_PENDIENTES,
      };
    }

    // A passing failure takes the app as gone for the rest of the answer.
    let caida = null;
    for (const marca of lectura.marcas) {
      if (caida && marca.tipo === 'buscar') {
        hechos.push({ tipo: 'buscar', palabras: marca.palabras, error: caida });
        continue;
      }
      let h = caida ? null : await enOrden(() => hacer(acceso.raiz, marca, fecha, [...deja], cliente, desde));
      if (h?.error && h.pasajero) caida = h.error;
      if (caida && marca.tipo !== 'buscar' && (!h || h.pasajero)) {
        const e = await esperar(marca, fecha, deja, cliente, desde, caida);
        h = e.hecho;
        tiradas.push(...e.tiradas);
      }
      hechos.push(h);
    }
    if (tiradas.length) {
      r.tiradas = tiradas;
      r.tope = MAX_PENDIENTES;
    }
    const web = webOnada(sender);
    for (const h of hechos) {
      if (h.tipo === 'archivo' && h.deshacer !== undefined && h.ruta === 'aprendizajes.md') await almacen.guardar('revisionHecha', fecha);
      if (h.tipo === 'archivo' && h.deshacer !== undefined && h.nombre === 'perfil.md' && web) h.chatNuevo = WEBS[web] + CHAT_NUEVO[web];
    }
    const notas = leerRespuesta(bloques, hechos);
    return { ...r, ocultar: notas.ocultar, notas: notas.notas, hechos };
  }

  // Saves the waiting marks; one run at a time, a second caller joins it.
  function guardarPendientes() {
    if (!guardando) {
      guardando = (async () => {
        const lista = (await almacen.leer('pendientes')) ?? [];
        if (lista.length === 0) return;
        const acceso = await carpetaDelChat();
        if (acceso.falta) return;
        const salen = [];
        const resultados = [];
        for (const p of lista) {
          const h = await enOrden(() => hacer(acceso.raiz, p.marca, p.fecha, p.deja ?? [], p.cliente, { revision: p.revision ?? null }));
          if (h.error && h.pasajero) break;
          salen.push(p);
          resultados.push(h);
        }
        if (salen.length === 0) return;
        const clave = (p) => p.id ?? JSON.stringify(p);
        const fuera = new Set(salen.map(clave));
        await almacen.cambiar('pendientes', (l) => (Array.isArray(l) ? l : []).filter((p) => !fuera.has(clave(p))));
        await almacen.cambiar('guardados', (g) => [...(Array.isArray(g) ? g : []), ...resultados].slice(-MAX_PENDIENTES));
      })().finally(() => {
        guardando = null;
      });
    }
    return guardando;
  }

  // What was saved by itself since the last ask, told once.
  async function loGuardado() {
    await guardando?.catch(() => {});
    return (await almacen.cambiar('guardados', (g) => (g?.length ? [] : undefined))).antes ?? [];
  }

  async function guardarYTomar() {
    await guardarPendientes().catch(() => {});
    return loGuardado();
  }

  // ---- Clients of tabs and conversations ----

  const tabDe = (sender) => sender?.tab?.id;

  async function atar(chat, cliente) {
    const mapa = (await almacen.leer('clientePorChat')) ?? {};
    delete mapa[chat];
    mapa[chat] = cliente;
    const claves = Object.keys(mapa);
    for (const k of claves.slice(0, Math.max(0, claves.length - MAX_ATADAS))) delete mapa[k];
    await almacen.guardar('clientePorChat', mapa);
  }

  async function clienteDe(m, sender) {
    if (!m.chat) {
      const tab = tabDe(sender);
      return { cliente: tab === undefined ? null : (((await almacen.leer('clientePorPestaña')) ?? {})[tab] ?? null) };
    }
    return enOrden(async () => {
      const mapa = (await almacen.leer('clientePorChat')) ?? {};
      if (Object.hasOwn(mapa, m.chat)) return { cliente: mapa[m.chat] };
      if (!m.propuesto) return { cliente: null };
      const cliente = m.propuesto.cliente ?? null;
      await atar(m.chat, cliente);
      return { cliente };
    });
  }

  async function elegirCliente(m, sender) {
    const cliente = m.cliente ?? null;
    const tab = tabDe(sender);
    await enOrden(async () => {
      if (tab !== undefined) {
        const mapa = (await almacen.leer('clientePorPestaña')) ?? {};
        delete mapa[tab];
        mapa[tab] = cliente;
        // Tab numbers grow within a browser run (the map is emptied at each
        // start), so the highest are the newest.
        const tabs = Object.keys(mapa).sort((a, b) => Number(b) - Number(a));
        for (const k of tabs.slice(MAX_PESTAÑAS)) delete mapa[k];
        await almacen.guardar('clientePorPestaña', mapa);
      }
      if (m.chat) await atar(m.chat, cliente);
    });
    return {};
  }

  // ---- Texts and sends per conversation ----

  async function textosDelChat(m) {
    if (!m.chat) return [];
    return ((await almacen.leer('textosPorChat')) ?? {})[m.chat] ?? [];
  }

  async function guardarTextosDelChat(m, sender) {
    if (!m.chat || !Array.isArray(m.textos)) return {};
    await almacen.cambiar('textosPorChat', (viejo) => {
      const mapa = { ...(viejo ?? {}) };
      const lista = [...(mapa[m.chat] ?? [])];
      for (const k of m.textos) if (typeof k === 'string' && !lista.includes(k)) lista.push(k);
      mapa[m.chat] = lista;
      const claves = Object.keys(mapa);
      for (const k of claves.slice(0, Math.max(0, claves.length - MAX_CHATS))) delete mapa[k];
      return mapa;
    });
    if (m.textos.some((k) => typeof k === 'string' && k.startsWith('consolidacion'))) await atarRevision(tabDe(sender), m.chat);
    return {};
  }

  async function apuntarEnvio(m) {
    if (!m.chat) return {};
    await almacen.cambiar('enviosPorChat', (viejo) => {
      const mapa = { ...(viejo ?? {}) };
      delete mapa[m.chat];
      mapa[m.chat] = ahora();
      const claves = Object.keys(mapa);
      for (const k of claves.slice(0, Math.max(0, claves.length - MAX_CHATS))) delete mapa[k];
      return mapa;
    });
    return {};
  }

  async function envioPendiente(m) {
    const cuando = m.chat ? ((await almacen.leer('enviosPorChat')) ?? {})[m.chat] : undefined;
    return { pendiente: cuando !== undefined && ahora() - cuando < ENVIO_VALE };
  }

  async function olvidarEnvio(chat) {
    if (!chat) return;
    await almacen.cambiar('enviosPorChat', (mapa) => {
      if (!mapa || !Object.hasOwn(mapa, chat)) return undefined;
      const resto = { ...mapa };
      delete resto[chat];
      return resto;
    });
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

  // ---- The message table ----

  // Chat pages' messages: from any of this extension's scripts.
  const DEL_CHAT = {
    inicio,
    instrucciones,
    situacion,
    entrevista,
    entrevistaConMemoria,
    consolidacion,
    aplazarRevision,
    firmas,
    respuesta,
    clienteDe,
    elegirCliente,
    textosDelChat,
    guardarTextosDelChat,
    apuntarEnvio,
    envioPendiente,
  };
  // The panel's: only from this extension's own pages.
  const DEL_PANEL = {
    ajustes: () => ajustes(),
    guardarAjustes,
    idioma: ponerIdioma,
    empezarEntrevista,
    archivos: conCarpeta(servicio.archivos),
    leerArchivo: conCarpeta(servicio.leerArchivo),
    guardarArchivo: conCarpeta(servicio.guardarArchivo),
    deshacer: conCarpeta(servicio.deshacer),
    añadirCliente: conCarpeta(servicio.añadirCliente),
    preparar: conCarpeta(servicio.preparar),
    pendientes: guardarYTomar,
  };
  const ATENDER = { ...DEL_CHAT, ...DEL_PANEL };

  // The operation for a message from `sender`, or null to decline it.
  function operacion(mensaje, sender) {
    const tipo = mensaje?.tipo;
    if (typeof tipo !== 'string' || sender?.id !== chrome.runtime.id) return null;
    if (Object.hasOwn(DEL_CHAT, tipo)) return DEL_CHAT[tipo];
    if (Object.hasOwn(DEL_PANEL, tipo) && esPropia(sender)) return DEL_PANEL[tipo];
    return null;
  }

  // The runtime's message listener: true when it will answer.
  function escuchar(mensaje, sender, responder) {
    const hacer = operacion(mensaje, sender);
    if (!hacer) return false;
    Promise.resolve()
      .then(() => hacer(mensaje, sender))
      .then(responder, (e) => responder({ error: String(e?.message ?? e) }));
    return true;
  }

  return {
    ATENDER, escuchar, app, carpetaAbierta, carpetaDelChat, enOrden, ajustes, idioma, recurso, webDe,
    componerInstrucciones, abrirRevision, atarRevision, laRevision, rebasarRevision, tocaLaRevision, conRevision,
    encargoDeLaApp, entrevistaPedida, conMemoriaPedida, pasarPreferencias, puente,
    hacer, guardarPendientes, loGuardado,
  };
}

if (globalThis.chrome?.runtime?.onMessage) {
  const fondo = crearFondo({ chrome: globalThis.chrome });
  globalThis.chrome.runtime.onMessage.addListener(fondo.escuchar);
}
