// The part "Tus dispositivos": the sync's summary line, refreshed while
// this device syncs, and, in the app window, the program's devices canvas
// drawn into the part.
//
// Runs on the page's single event loop, like the shell (panel-marco.js).

import { esVentana, pedir } from './anfitrion.js';
import { abrirLienzo } from './lienzo.js';
import { $, actual, alPulsar, error, ir, partes, ponerLinea, repintar, visto } from './panel-marco.js';
import { textoDeLosDispositivos } from './textos.js';

const REFRESCO_DISPOSITIVOS_MS = 5000;

// Whether this device syncs (the last devices reply is `visto.dispositivos`).
let sincroniza = false;
let pintandoDispositivos = false;
const finalesDeLienzo = new WeakSet();

export async function pintarDispositivos() {
  let r = null;
  let fallo = null;
  try {
    r = await pedir({ tipo: 'dispositivos' });
  } catch (e) {
    fallo = e;
  }
  const l = textoDeLosDispositivos(r, fallo);
  if (!l && !esVentana) $('dispositivos').hidden = true;
  if (r) {
    sincroniza = r.sincronizacion?.activa === true;
    visto.dispositivos = r;
  }
  if (l) ponerLinea($('dispositivosTexto'), l.texto, `resumen ${l.clase ?? ''}`.trim());
}

function refrescarDispositivos() {
  if (pintandoDispositivos || document.hidden || $('dispositivos').hidden || !actual?.app) return;
  pintandoDispositivos = true;
  pintarDispositivos().catch(error).finally(() => {
    pintandoDispositivos = false;
  });
}

// To "Tus dispositivos" at a first page ("codigo", "unirse" or empty).
export async function abrirDispositivos(pagina = '') {
  if (esVentana) return ir('dispositivos', pagina);
  await pedir({ tipo: 'abrirDispositivos', ...(pagina ? { pagina } : {}) });
  return undefined;
}

// In the window, the devices canvas of the program fills the block.
function lienzoDeDispositivos(_bloque, pagina) {
  if ($('dispositivos').hidden) return;
  const acabada = abrirLienzo('dispositivos', $('lienzoDispositivos'), { pagina, movil: actual?.app?.almacenDeSiempre === true });
  if (finalesDeLienzo.has(acabada)) return;
  finalesDeLienzo.add(acabada);
  acabada.then(() => repintar());
}

// The program's page often starts with the part's own heading ("Tus
// dispositivos"): that title is not drawn a second time.
function sinTituloRepetido(caja, titulo) {
  new MutationObserver(() => {
    for (const t of caja.querySelectorAll(':scope > .titulo-lienzo')) t.hidden = t.textContent.trim() === titulo.textContent.trim();
  }).observe(caja, { childList: true });
}

// ---- Wiring ----

partes.dispositivos = pintarDispositivos;
partes.lienzoDeDispositivos = lienzoDeDispositivos;

function prepararLosDispositivos() {
  alPulsar('botonDispositivos', () => abrirDispositivos(''));
  if (esVentana) {
    sinTituloRepetido($('lienzoDispositivos'), document.querySelector('#parte-dispositivos > h1'));
  } else {
    setInterval(() => {
      if (sincroniza) refrescarDispositivos();
    }, REFRESCO_DISPOSITIVOS_MS);
    document.addEventListener('visibilitychange', refrescarDispositivos);
  }
}

if (globalThis.document?.getElementById('principal')) prepararLosDispositivos();
