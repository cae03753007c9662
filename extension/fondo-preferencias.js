// The background's preferences: the settings the app keeps for the chats
// (profile only, with inbox, health notices, mode per site, language), the
// paragraph for Claude's account preferences, and the look and fonts.
//
// Runs on the worker's single event loop, like the rest of the background.

import * as almacen from './almacen.js';
import { PREFERENCIAS_VALEN, AJUSTES_DE_CLAUDE, MODOS, BANDERAS, PREFERENCIAS } from './fondo-constantes.js';
import { componer } from './protocolo/marcas.js';
import { aBase64 } from './puente.js';
import { faltaUnArchivo } from './textos.js';
import { WEBS } from './webs.js';

// The preferences' functions; `f` is the whole background, read when a call
// is made.
export function crearPreferencias(f) {
  const { app, puente, ahora, chrome, texto, recurso, leerBytes } = f;

  let pasando = null;
  let paletas = null;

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
    for (const [k, e] of Object.entries(await f.webs())) porDefecto[k] = e.adjunto?.porDefecto ? 'adjunto' : 'caja';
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
      pedidas = (await f.encargoDeLaApp('claude-ajustes'))?.tipo === 'preferencias';
    }
    return { texto: componer(await texto(`preferencias.${await idioma()}.md`), {}).trim(), pedidas };
  }

  async function preferenciasVistas() {
    await almacen.guardar('preferenciasVistas', new Date(ahora()).toISOString());
    f.informar();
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
    const r = await fetch(chrome.runtime.getURL(ruta)).catch(() => null);
    if (!r?.ok) throw new Error(faltaUnArchivo(ruta));
    return new Uint8Array(await r.arrayBuffer());
  });

  async function letra(m) {
    if (typeof m.archivo !== 'string' || !/^[a-z_]+\.ttf$/.test(m.archivo)) throw new Error('Esa no es una letra de Kobrel.');
    return { base64: aBase64(await bytes(`letras/${m.archivo}`)) };
  }

  return {
    pasarPreferencias, ajustes, guardarAjustes, idioma, ponerIdioma, ponerPreferencias, preferencias,
    preferenciasVistas, aspecto, elegirAspecto, letra,
  };
}
