// The background's memory of each conversation: the client each tab and
// conversation is bound to, and the texts and sends kept per conversation.
//
// Runs on the worker's single event loop, like the rest of the background.

import * as almacen from './almacen.js';
import { MAX_PESTAÑAS, MAX_ATADAS, MAX_CHATS, ENVIO_VALE } from './fondo-constantes.js';

// The conversations' functions; `f` is the whole background, read when a
// call is made.
export function crearConversaciones(f) {
  const { enOrden, ahora } = f;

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
    if (m.textos.some((k) => typeof k === 'string' && k.startsWith('consolidacion'))) await f.atarRevision(tabDe(sender), m.chat);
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

  return {
    clienteDe, elegirCliente, textosDelChat, guardarTextosDelChat, apuntarEnvio, envioPendiente, olvidarEnvio,
  };
}
