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
import { aBase64, NOMBRE, Puente, raizDelPuente } from './puente.js';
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
export const SIN_PRISA = 10 * 60 * 1000;
export const CON_PRISA = 30 * 1000;
export const INFORME = 2000;
export const PREFERENCIAS_VALEN = 15 * 60 * 1000;
// Claude's account settings, where the paragraph for Claude Desktop goes.
export const AJUSTES_DE_CLAUDE = 'https://claude.ai/settings/profile';
const PARTES_DEL_PANEL = { bienvenida: 'primera', carpeta: 'memoria' };

const MODOS = new Set(['adjunto', 'caja']);
const BANDERAS = { perfilSolo: true, conBuzon: true, avisarSalud: false };
const PREFERENCIAS = ['perfilSolo', 'conBuzon', 'avisarSalud', 'modos', 'idioma', 'aspecto'];
const TEXTOS_DE_CHAT = { entrevista: 'entrevista.es.md', entrevistaConMemoria: 'entrevista-con-memoria.es.md', consolidacion: 'consolidacion.es.md', consolidacionCliente: 'consolidacion-cliente.es.md' };

const recortarFinal = (t) => t.replace(/\s+$/, '');
const esBuzon = (nombre) => /^aprendizajes(-[a-z0-9][a-z0-9-]*)?\.md$/.test(nombre.toLowerCase());
export { esBuzon };

// One background. `chrome` is the browser's extension API (or a fake);
// `conectar` opens the native-messaging port; `ahora` gives the time in ms
// and `programar` runs a function after some ms; `leerRecurso` and
// `leerBytes` read a packaged file as text and as bytes.
export function crearFondo({
  chrome,
  conectar = () => chrome.runtime.connectNative(NOMBRE),
  ahora = () => Date.now(),
  leerRecurso,
  leerBytes,
  programar = (hacer, ms) => setTimeout(hacer, ms),
} = {}) {
  const puente = new Puente(conectar);
  const recursos = new Map();
  let sinAppHasta = 0;
  let holaEnCamino = null;
  let cola = Promise.resolve();
  let pasando = null;
  let guardando = null;
  let websPropias = null;
  let websElegidas = null;
  let informe = null;
  let paletas = null;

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

  // ---- Site configurations ----

  async function propias() {
    if (!websPropias) websPropias = leerConfiguracion(await recurso('webs/webs.json'));
    return websPropias;
  }

  // The configuration each site uses: the built-in one against the stored
  // download, chosen again after a new download.
  async function webs() {
    if (!websElegidas) {
      const bajada = await almacen.leer('websBajada').catch(() => undefined);
      websElegidas = elegir(await propias(), bajada ? leerConfiguracion(bajada.contenido) : null);
    }
    return websElegidas;
  }

  // Asks the app for a newer site configuration, at most every 10 minutes
  // (30 s in a hurry) unless `siempre`. Never fails: what went wrong is
  // returned, for the person who asked (`siempre`) to see.
  async function refrescarWebs({ prisa = false, siempre = false } = {}) {
    try {
      if (!siempre && ahora() - ((await almacen.leer('websPreguntada')) ?? 0) < (prisa ? CON_PRISA : SIN_PRISA)) return;
      await almacen.guardar('websPreguntada', ahora());
      if (!(await app().catch(() => null))) return;
      const r = await puente.pedir('webs', { prisa, ya: siempre });
      const estado = r.webs ?? null;
      await almacen.guardar('websApp', { buscada: estado?.buscada ?? null, error: estado?.error ?? null });
      const leida = estado?.contenido ? leerConfiguracion(estado.contenido) : null;
      if (!leida) return;
      const guardada = await almacen.leer('websBajada');
      if (guardada && guardada.version >= leida.version) return;
      await almacen.guardar('websBajada', { version: leida.version, fecha: leida.fecha, contenido: estado.contenido });
      websElegidas = null;
      informar();
    } catch (e) {
      // the next occasion tries again
      return e;
    }
    return undefined;
  }

  async function lasWebs() {
    const elegidas = await webs();
    const bajada = await almacen.leer('websBajada');
    const p = await propias();
    return {
      webs: Object.fromEntries(Object.entries(elegidas).map(([k, e]) => [k, { nombre: e.web, configuracion: e.configuracion }])),
      salud: (await almacen.leer('salud')) ?? {},
      app: (await almacen.leer('websApp')) ?? null,
      malas: (bajada ? leerConfiguracion(bajada.contenido)?.malas : null) ?? {},
      propia: { version: p?.version ?? 0, fecha: p?.fecha ?? null },
    };
  }

  async function estrategias(m, sender) {
    const web = webDe(sender);
    refrescarWebs();
    return (await webs())[web];
  }

  // ---- Health of the sites and the report to the app ----

  async function salud(m, sender) {
    const web = webDe(sender);
    const version = (await webs())[web]?.configuracion?.version ?? null;
    const apagada = m.estado === 'apagada';
    const que = apagada ? (m.que ?? null) : null;
    const { despues } = await almacen.cambiar('salud', (viejo) => {
      const todo = { ...(viejo ?? {}) };
      const antes = todo[web];
      const estado = apagada ? 'apagada' : 'bien';
      const igual = antes && antes.estado === estado && (antes.que ?? null) === que;
      todo[web] = {
        estado,
        ...(apagada ? { que } : {}),
        desde: igual ? antes.desde : ahora(),
        huella: apagada ? (m.huella ?? antes?.huella ?? null) : (antes?.huella ?? null),
        version,
      };
      return todo;
    });
    if (apagada) {
      avisar(web, despues[web]).catch(() => {});
      refrescarWebs({ prisa: true });
    }
    informar();
    return { configuracion: (await webs())[web]?.configuracion?.origen ?? null };
  }

  // The health notice to the maker, through the app: with the person's
  // consent, once per site for the same thing under the same configuration.
  async function avisar(web, registro) {
    if (!registro?.huella) return;
    const hola = await app().catch(() => null);
    if (!hola) return;
    if (!(await ajustes(hola)).avisarSalud) return;
    const clave = `${registro.que}|${registro.version}`;
    if (((await almacen.leer('avisados')) ?? {})[web] === clave) return;
    await puente.pedir('aviso', {
      aviso: { web, que: registro.que, configuracion: registro.version, extension: chrome.runtime.getManifest().version, huella: registro.huella },
    });
    await almacen.cambiar('avisados', (a) => ({ ...(a ?? {}), [web]: clave }));
  }

  // One report to the app for everything asked within two seconds.
  function informar() {
    if (informe) return;
    informe = programar(async () => {
      informe = null;
      try {
        if (!(await app())) return;
        await puente.pedir('informe', {
          informe: {
            version: chrome.runtime.getManifest().version,
            webs: await lasWebs(),
            perfilEnUnChat: (await almacen.leer('perfilEnUnChat')) ?? null,
            preferenciasVistas: (await almacen.leer('preferenciasVistas')) ?? null,
            pendientes: await cuantasEsperan(),
          },
        });
      } catch {
        // an app too old to keep it changes nothing
      }
    }, INFORME);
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
  async function componerInstrucciones(raiz, cliente, sender, leido, hola) {
    const p = leido ?? (await carpeta.perfil(raiz));
    if (p.falta || p.sinRellenar) return { sinPerfil: true };
    const [lengua, prefs] = [await idioma(hola), await ajustes(hola)];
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
    const r = await componerInstrucciones(acceso.raiz, cliente, sender, p, acceso.hola);
    await almacen.guardar('perfilEnUnChat', { web: NOMBRES[web] ?? web ?? '', cuando: new Date(ahora()).toISOString() }).catch(() => {});
    informar();
    if (!cliente) r.revision = (await conRevision(web)) && (await tocaLaRevision(acceso.raiz));
    return r;
  }

  async function instrucciones(m, sender) {
    const acceso = await carpetaDelChat();
    if (acceso.falta) return acceso;
    return componerInstrucciones(acceso.raiz, m.cliente || undefined, sender, undefined, acceso.hola);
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

  // ---- The panel's summary and the app's features ----

  async function estado() {
    // One "hola" for the language and the rest.
    const pedido = app();
    const r = {
      idioma: await pedido.then(idioma, () => idioma(null)).catch(() => 'es'),
      arranques: (await almacen.leer('arranques')) ?? [],
      pendientes: await cuantasEsperan(),
    };
    const hola = await pedido;
    let raiz;
    if (hola) {
      r.app = { version: hola.version, actualizacion: hola.actualizacion ?? null, elegir: hola.elegir };
      if (!hola.carpeta) return r;
      r.carpeta = hola.nombre;
      r.ruta = hola.carpeta;
      r.permiso = hola.existe ? 'granted' : 'noEsta';
      if (!hola.existe) return r;
      raiz = raizDelPuente(puente, hola.nombre);
    } else {
      if (chrome.runtime.id !== ID_DESARROLLO) return { ...r, sinApp: true };
      const h = await almacen.leer('carpeta');
      if (!h) return r;
      r.carpeta = h.name;
      r.permiso = await h.queryPermission({ mode: 'readwrite' });
      if (r.permiso !== 'granted') return r;
      raiz = h;
    }
    const hecho = await servicio.contenido(raiz, medios);
    if (hecho.creados) r.creados = hecho.creados;
    r.guardados = await guardarYTomar();
    r.pendientes = await cuantasEsperan();
    r.contenido = hecho.contenido;
    return r;
  }

  async function carpetaElegida() {
    await almacen.borrar('avisoSinPerfil');
    return {};
  }

  // A request forwarded to the app; its failure is the reply's.
  const alApp = (op, datos = () => ({})) => async (m) => puente.pedir(op, await datos(m)).then(({ id, ...r }) => r);

  async function listo() {
    let r;
    try {
      r = await alApp('listo')();
    } catch (e) {
      r = { sinListo: true, error: String(e?.message ?? e) };
    }
    return {
      ...r,
      perfilEnUnChat: (await almacen.leer('perfilEnUnChat')) ?? null,
      preferencias: (await almacen.leer('preferenciasVistas')) ?? null,
    };
  }

  // ---- Claude's account preferences ----

  async function ponerPreferencias() {
    const tab = await chrome.tabs.create({ url: AJUSTES_DE_CLAUDE });
    await almacen.guardar('preferenciasPedidas', { pestaña: tab.id, cuando: ahora() });
    return {};
  }

  async function preferencias(m, sender) {
    const tab = sender?.tab?.id;
    let pedidas = false;
    const p = await almacen.leer('preferenciasPedidas');
    if (p && tab !== undefined && p.pestaña === tab && ahora() - p.cuando < PREFERENCIAS_VALEN) {
      pedidas = true;
      await almacen.borrar('preferenciasPedidas');
    } else {
      pedidas = (await encargoDeLaApp('claude-ajustes'))?.tipo === 'preferencias';
    }
    return { texto: componer(await texto(`preferencias.${await idioma()}.md`), {}).trim(), pedidas };
  }

  async function preferenciasVistas() {
    await almacen.guardar('preferenciasVistas', new Date(ahora()).toISOString());
    informar();
    return {};
  }

  // ---- Tabs and the app window ----

  async function abrirChat(m) {
    const web = typeof m.web === 'string' && Object.hasOwn(WEBS, m.web) ? m.web : null;
    if (!web) throw new Error('Kobrel no conoce esa web.');
    await chrome.tabs.create({ url: WEBS[web] + CHAT_NUEVO[web] });
    return {};
  }

  const direccionDelPanel = (motivo) => chrome.runtime.getURL('panel.html') + (motivo ? `#${motivo}` : '');

  // The open panel tabs, found among the running contexts (no tabs permission).
  async function pestañasDelPanel() {
    const contextos = await chrome.runtime.getContexts({ contextTypes: ['TAB'] });
    const raiz = direccionDelPanel('');
    return contextos.filter((c) => typeof c.documentUrl === 'string' && c.documentUrl.startsWith(raiz) && c.tabId !== undefined);
  }

  async function abrirPanel(m = {}, sender) {
    const motivo = typeof m.motivo === 'string' ? m.motivo : '';
    try {
      if (await app()) {
        await puente.pedir('ventana', { parte: PARTES_DEL_PANEL[motivo] ?? '' });
        return {};
      }
    } catch {
      // an app that cannot open its window: the panel goes in a tab
    }
    if (sender?.tab?.id !== undefined) await almacen.guardar('volverA', sender.tab.id);
    const [abierta] = await pestañasDelPanel();
    if (abierta) {
      const t = await chrome.tabs.update(abierta.tabId, { url: direccionDelPanel(motivo), active: true });
      if (t?.windowId !== undefined) await chrome.windows.update(t.windowId, { focused: true });
    } else {
      await chrome.tabs.create({ url: direccionDelPanel(motivo) });
    }
    return {};
  }

  async function salirYVolver(m, sender) {
    for (const c of await pestañasDelPanel()) await chrome.tabs.remove(c.tabId).catch(() => {});
    await new Promise((s) => programar(s, 1000));
    const en = sender?.tab ? { index: sender.tab.index, windowId: sender.tab.windowId } : {};
    await chrome.tabs.create({ url: direccionDelPanel('guardar'), ...en });
    return {};
  }

  async function volver(m, sender) {
    const tab = await almacen.leer('volverA');
    await almacen.borrar('volverA');
    if (tab !== undefined) {
      try {
        const t = await chrome.tabs.update(tab, { active: true });
        if (t?.windowId !== undefined) await chrome.windows.update(t.windowId, { focused: true });
        if (sender?.tab?.id !== undefined) await chrome.tabs.remove(sender.tab.id);
      } catch {
        // the chat tab is gone
      }
    }
    return {};
  }

  // ---- Look and fonts ----

  async function lasPaletas() {
    if (!paletas) paletas = JSON.parse(await recurso('aspecto.json'));
    return paletas;
  }

  async function aspectoActual() {
    const { deSerie, paletas: lista } = await lasPaletas();
    let id = null;
    try {
      id = (await app())?.preferencias?.aspecto ?? null;
    } catch {
      id = null;
    }
    id = id ?? (await almacen.leer('aspecto'));
    return lista.some((p) => p.id === id) ? id : deSerie;
  }

  async function aspecto() {
    return { aspecto: await aspectoActual() };
  }

  async function elegirAspecto(m) {
    let id = m.aspecto;
    if (id !== undefined && id !== null && id !== '') {
      if (!(await lasPaletas()).paletas.some((p) => p.id === id)) throw new Error('Esa paleta no es de Kobrel.');
      await almacen.guardar('aspecto', id);
    } else {
      id = await aspectoActual();
    }
    await puente.pedir('aspecto', { aspecto: id }).catch(() => {});
    return { aspecto: id };
  }

  const bytes = leerBytes ?? (async (ruta) => {
    const r = await fetch(chrome.runtime.getURL(ruta));
    if (!r.ok) throw new Error(`falta ${ruta}`);
    return new Uint8Array(await r.arrayBuffer());
  });

  async function letra(m) {
    if (typeof m.archivo !== 'string' || !/^[a-z_]+\.ttf$/.test(m.archivo)) throw new Error('Esa no es una letra de Kobrel.');
    return { base64: aBase64(await bytes(`letras/${m.archivo}`)) };
  }

  // ---- Browser events ----

  async function alArrancar() {
    await almacen.borrar('clientePorPestaña').catch(() => {});
    if (await app().catch(() => null)) return;
    const h = await almacen.leer('carpeta').catch(() => undefined);
    const permiso = h ? await h.queryPermission({ mode: 'readwrite' }).catch(() => 'prompt') : 'sin carpeta';
    await almacen.añadirALista('arranques', { cuando: new Date(ahora()).toISOString(), permiso }, 10);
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
    estrategias,
    salud,
    letra,
    preferencias,
    abrirPanel,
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
    estado,
    carpetaElegida,
    lasWebs,
    buscarWebs: async () => {
      const fallo = await refrescarWebs({ siempre: true });
      if (fallo) throw fallo;
      return lasWebs();
    },
    actualizarApp: alApp('actualizar'),
    programas: alApp('programas', async () => ({ idioma: await idioma() })),
    vistaPrograma: alApp('vista', async (m) => ({ programa: m.programa, idioma: await idioma() })),
    conectarPrograma: alApp('conectar', async (m) => ({ programa: m.programa, idioma: await idioma() })),
    desconectarPrograma: alApp('desconectar', (m) => ({ programa: m.programa })),
    dispositivos: alApp('dispositivos'),
    abrirDispositivos: alApp('abrirDispositivos', (m) => (m.pagina ? { pagina: m.pagina } : {})),
    listo,
    papelera: alApp('papelera'),
    pluginCowork: alApp('cowork'),
    ponerPreferencias,
    preferenciasVistas,
    abrirChat,
    salirYVolver,
    volver,
    aspecto,
    elegirAspecto,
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
    hacer, guardarPendientes, loGuardado, refrescarWebs, informar, webs, alArrancar,
  };
}

if (globalThis.chrome?.runtime?.onMessage) {
  const chrome = globalThis.chrome;
  const fondo = crearFondo({ chrome });
  chrome.runtime.onMessage.addListener(fondo.escuchar);
  const abrir = (motivo) => fondo.escuchar({ tipo: 'abrirPanel', motivo }, { id: chrome.runtime.id, url: chrome.runtime.getURL('') }, () => {});
  chrome.action?.onClicked?.addListener(() => abrir(''));
  chrome.runtime.onInstalled?.addListener((d) => {
    if (d?.reason === 'install') abrir('bienvenida');
  });
  chrome.runtime.onStartup?.addListener(() => {
    fondo.alArrancar().catch(() => {});
  });
}
