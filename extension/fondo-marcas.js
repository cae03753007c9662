// The background's part in the answers: the marks an AI's answer carries,
// done in the folder or kept waiting until the folder can take them.
//
// Runs on the worker's single event loop, like the rest of the background;
// every folder write goes through the core's queue.

import * as almacen from './almacen.js';
import * as carpeta from './carpeta.js';
import { PASAJEROS, MAX_LEIDAS, MAX_PENDIENTES, esBuzon } from './fondo-constantes.js';
import { componer, juntarResultados, lineaDelBuzon } from './protocolo/marcas.js';
import { archivosDe, leerRespuesta, permitidos } from './respuestas.js';
import { CHAT_NUEVO, WEBS } from './webs.js';

// The marks' functions; `f` is the whole background, read when a call is
// made.
export function crearMarcas(f) {
  const { recurso, webOnada, enOrden, hoyAhora, carpetaDelChat } = f;

  let guardando = null;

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
        const nombre = `${lineas ? 'busqueda' : 'busqueda-vacia'}.${await f.idioma()}.md`;
        const texto = componer(await recurso(`protocolo/${nombre}`), { palabras: marca.palabras, lineas: juntarResultados(grupos) });
        return { tipo: 'buscar', palabras: marca.palabras, lineas, texto };
      }
      if (!deja.includes(marca.nombre)) return { tipo: 'archivo', nombre: marca.nombre, ignorado: true };
      let revision = null;
      if (esBuzon(marca.nombre)) {
        if ('revision' in desde) revision = desde.revision == null ? null : await f.laRevision(marca.nombre, { numero: desde.revision });
        else revision = await f.laRevision(marca.nombre, { chat: desde.chat, tab: desde.pestaña });
      }
      const r = await carpeta.escribirArchivo(raiz, marca.nombre, marca.contenido, revision?.base);
      if (r.igual) return { tipo: 'archivo', nombre: marca.nombre, ruta: r.ruta, igual: true };
      if (revision) await f.rebasarRevision(revision.numero, r.despues);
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
      revision = (await f.laRevision(marca.nombre, { chat: desde.chat, tab: desde.pestaña }))?.numero ?? null;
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
    await f.olvidarEnvio(m.chat).catch(() => {});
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
    const deja = permitidos(m.inicios, await f.firmas(), cliente);
    const textos = [...(Array.isArray(m.textos) ? m.textos : []), ...(m.chat ? await f.textosDelChat(m) : [])];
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

  return {
    hacer, cuantasEsperan, respuesta, guardarPendientes, loGuardado, guardarYTomar,
  };
}
