// The background's site configurations (the built-in one against the signed
// download the app keeps) and the health of the sites: what a chat page reports
// that no longer works, told to the person and sent to the app in one report.
//
// Runs on the worker's single event loop, like the rest of the background.

import * as almacen from './almacen.js';
import { SIN_PRISA, CON_PRISA, INFORME } from './fondo-constantes.js';
import { elegir, leerConfiguracion } from './webs.js';

// The site configurations' and health's functions; `f` is the whole
// background, read when a call is made.
export function crearWebs(f) {
  const { recurso, puente, app, ahora, webDe, chrome, programar } = f;

  let websPropias = null;
  let websElegidas = null;
  let informe = null;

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
    if (!(await f.ajustes(hola)).avisarSalud) return;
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
            pendientes: await f.cuantasEsperan(),
          },
        });
      } catch {
        // an app too old to keep it changes nothing
      }
    }, INFORME);
  }

  return {
    webs, refrescarWebs, lasWebs, estrategias, salud, informar,
  };
}
