// The background's work at the start of a chat: the instructions a new chat
// gets (the profile, the last entries, the client's part) and the first-day
// interviews.
//
// Runs on the worker's single event loop, like the rest of the background.

import * as almacen from './almacen.js';
import * as carpeta from './carpeta.js';
import { ADJUNTO, PASAJEROS, ENTREVISTA_PEDIDA, TEXTOS_DE_CHAT, recortarFinal } from './fondo-constantes.js';
import { componer } from './protocolo/marcas.js';
import { cierre, firma } from './respuestas.js';
import { CHAT_NUEVO, NOMBRES, WEBS } from './webs.js';

// The chat start's and interviews' functions; `f` is the whole background,
// read when a call is made.
export function crearChats(f) {
  const { texto, webDe, ahora, hoyAhora, webOnada, carpetaDelChat, enOrden, chrome, puente, app } = f;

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
    const [lengua, prefs] = [await f.idioma(hola), await f.ajustes(hola)];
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
    f.informar();
    if (!cliente) r.revision = (await f.conRevision(web)) && (await f.tocaLaRevision(acceso.raiz));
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
      guardados: await f.loGuardado(),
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

  return {
    componerInstrucciones, inicio, instrucciones, situacion, entrevista, entrevistaConMemoria,
    empezarEntrevista, conMemoriaPedida, entrevistaPedida, encargoDeLaApp,
  };
}
