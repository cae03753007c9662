// The background's weekly review: when it is due, its text and its
// registry of reviews opened per tab and conversation, and the
// consolidation of the inboxes it asks for.
//
// Runs on the worker's single event loop, like the rest of the background.

import * as almacen from './almacen.js';
import * as carpeta from './carpeta.js';
import { ADJUNTO, PASAJEROS, MAX_REVISIONES, VIDA_REVISION, TEXTOS_DE_CHAT } from './fondo-constantes.js';
import { componer } from './protocolo/marcas.js';
import { firma, laMasVieja, tocaRevision } from './respuestas.js';
import { NOMBRES } from './webs.js';

// The weekly review's functions; `f` is the whole background, read when a
// call is made.
export function crearRevision(f) {
  const { hoyAhora, ahora, texto, webOnada, carpetaDelChat } = f;

  // ---- Weekly review ----

  async function conRevision(web) {
    if (!web) return true;
    return (await f.webs())[web]?.revision !== false;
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

  return {
    conRevision, tocaLaRevision, abrirRevision, atarRevision, laRevision, rebasarRevision, consolidacion,
    aplazarRevision, firmas,
  };
}
