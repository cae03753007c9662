// The background's side of the panel: its summary of the app and the folder,
// the app's features it forwards, the panel's tabs and the app window, and
// the browser's start.
//
// Runs on the worker's single event loop, like the rest of the background.

import * as almacen from './almacen.js';
import { ID_DESARROLLO, PARTES_DEL_PANEL } from './fondo-constantes.js';
import { laApp, raizDelPuente } from './puente.js';
import * as servicio from './servicio.js';
import { CHAT_NUEVO, WEBS } from './webs.js';

// The panel's functions; `f` is the whole background, read when a call is
// made.
export function crearPanel(f) {
  const { medios, chrome, puente, app, programar, ahora } = f;

  // ---- The panel's summary and the app's features ----

  async function estado() {
    // One "hola" for the language and the rest.
    const pedido = app();
    const r = {
      idioma: await pedido.then(f.idioma, () => f.idioma(null)).catch(() => 'es'),
      arranques: (await almacen.leer('arranques')) ?? [],
      pendientes: await f.cuantasEsperan(),
    };
    const hola = await pedido;
    let raiz;
    if (hola) {
      r.app = laApp(hola);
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
    r.guardados = await f.guardarYTomar();
    r.pendientes = await f.cuantasEsperan();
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

  // ---- Browser events ----

  async function alArrancar() {
    await almacen.borrar('clientePorPestaña').catch(() => {});
    if (await app().catch(() => null)) return;
    const h = await almacen.leer('carpeta').catch(() => undefined);
    const permiso = h ? await h.queryPermission({ mode: 'readwrite' }).catch(() => 'prompt') : 'sin carpeta';
    await almacen.añadirALista('arranques', { cuando: new Date(ahora()).toISOString(), permiso }, 10);
  }

  return {
    estado, carpetaElegida, alApp, listo, abrirChat, abrirPanel, salirYVolver, volver, alArrancar,
  };
}
