// The control panel shown to a newcomer (scripts/ver-panel.sh), with the
// pieces the browser tests use: the program installed into a scratch home
// (apoyo/instalado.mjs), the sample memory folder of pruebas/carpeta/muestra
// copied over the new one, the development extension (the page folder as
// `kobrel-prueba pagina` writes it, with the look's style sheet, palettes,
// logo and fonts, and a manifest whose background is the extension's own
// fondo.js) and
// Debian's chromium on that home's Chrome profile, which finds the host the
// installer registered. With a display it opens a window on the panel and
// waits until it is closed; without one it saves one screenshot per part of
// the panel, and one of the app window at each step of its onboarding, into
// `carpeta` and prints their paths. The scratch homes are removed at the end.
import { cpSync, existsSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';

import { recorrerElAlta } from './apoyo/alta.mjs';
import { casaDePrueba, sinElFabricante } from './apoyo/anfitrion.mjs';
import { abrirConLoInstalado, instalarEnCaja } from './apoyo/instalado.mjs';
import { ID, LO_DEL_ASPECTO } from './apoyo/navegador.mjs';
import { BUILD, RAIZ } from './apoyo/pagina.mjs';
import { quieta } from './apoyo/quieta.mjs';
import { esperas } from './apoyo/hasta.mjs';
import { abrirVentanaReal } from './apoyo/ventana-real.mjs';

// A person reads the paths and the panel's errors, not what the waits wait on.
esperas.decir = false;

const conVentana = Boolean(process.env.DISPLAY || process.env.WAYLAND_DISPLAY);
const carpeta = process.argv[2] ?? join(BUILD, 'capturas', 'ver-panel');

const base = JSON.parse(readFileSync(join(RAIZ, 'pruebas/js/navegador/manifest.json'), 'utf8'));
const manifiesto = {
  ...base,
  name: 'Kobrel (desarrollo)',
  background: { service_worker: 'fondo.js', type: 'module' },
  action: {},
};

const instalado = instalarEnCaja();
try {
  cpSync(join(RAIZ, 'pruebas/carpeta/muestra'), instalado.memoria, { recursive: true });
  const navegador = await abrirConLoInstalado(instalado, { 'manifest.json': JSON.stringify(manifiesto, null, 2) },
    { conVentana });
  try {
    const faltan = LO_DEL_ASPECTO.filter((r) => !existsSync(join(navegador.extension, r)));
    if (faltan.length) throw new Error(`A la carpeta de la extensión le falta ${faltan.join(', ')}: el panel se vería sin su aspecto.`);
    const panel = await navegador.contexto.newPage();
    await panel.setViewportSize({ width: 1100, height: 900 });
    // The onboarding is taken as done, so the panel shows its parts.
    await panel.goto(`chrome-extension://${ID}/manifest.json`);
    await panel.evaluate(async () => (await import('/almacen.js')).guardar('altaHecha', true));
    await panel.goto(`chrome-extension://${ID}/panel.html`);
    if (conVentana) {
      console.log(`El panel está abierto en chromium, con la memoria de muestra de ${instalado.memoria}. Cierra la ventana para acabar.`);
      await new Promise((acabar) => navegador.contexto.on('close', acabar));
    } else {
      await capturas(panel);
      await capturaDeLaVentana();
    }
  } finally {
    await navegador.cerrar().catch(() => {});
  }
} finally {
  instalado.limpiar();
}

// One screenshot per part, as the panel names its parts: the part's own
// region when the page shows it, else the whole page; each whole, however
// far down it goes.
async function capturas(panel) {
  rmSync(carpeta, { recursive: true, force: true });
  mkdirSync(carpeta, { recursive: true });
  const panelJs = `chrome-extension://${ID}/panel.js`;
  // Painted once: the host has answered and some block is showing.
  await panel.waitForFunction(() => document.querySelector('section.bloque:not([hidden])') !== null, null, { timeout: 0 });
  const partes = await panel.evaluate(async (m) => (await import(m)).PARTES, panelJs);
  for (const parte of partes) {
    await panel.evaluate(async ([m, p]) => (await import(m)).ir(p), [panelJs, parte]);
    await quieta(panel);
    const fallo = await panel.evaluate(() => {
      const l = document.getElementById('error');
      return l && !l.hidden ? l.textContent : '';
    });
    if (fallo) console.error(`${parte}: el panel muestra el error «${fallo}»`);
    const ruta = join(carpeta, `${parte}.png`);
    const region = panel.locator(`#parte-${parte}`);
    await entera(panel, async () => {
      if ((await region.count()) === 1 && (await region.isVisible())) await region.screenshot({ path: ruta });
      else await panel.screenshot({ path: ruta, fullPage: true });
    });
    console.log(ruta);
  }
}

// Runs `capturar` with the view made as tall as the page is with all it
// holds, then puts the view back: the main area scrolls inside the page, so
// a full-page capture alone would be only what the view shows.
async function entera(pagina, capturar) {
  const vista = pagina.viewportSize();
  const alto = await pagina.evaluate(() => {
    const p = document.getElementById('principal');
    return p ? window.innerHeight - p.clientHeight + p.scrollHeight : document.documentElement.scrollHeight;
  });
  await pagina.setViewportSize({ width: vista.width, height: Math.min(Math.max(alto, vista.height), 16000) });
  await quieta(pagina);
  try {
    await capturar();
  } finally {
    await pagina.setViewportSize(vista);
  }
}

// The app window as it first opens on a new computer, through its
// onboarding: `kobrel-dev ventana primera` under the stand-in scripting host
// in its Chromium mode, over a home of its own with none of the maker's
// services, walked with its own controls (apoyo/alta.mjs: a program for the
// set-up to connect, a folder store), one screenshot at each step.
async function capturaDeLaVentana() {
  const casa = casaDePrueba();
  sinElFabricante(casa.entorno);
  mkdirSync(join(casa.casa, '.cursor'));
  const almacen = join(casa.dir, 'almacen');
  mkdirSync(almacen);
  try {
    const ventana = await abrirVentanaReal({ casa, ventana: { ventana: { parte: 'primera' } } });
    try {
      let n = 0;
      await recorrerElAlta(ventana.pagina, {
        almacen,
        enCadaPaso: async (paso) => {
          const ruta = join(carpeta, `ventana-alta-${++n}-${paso}.png`);
          await entera(ventana.pagina, () => ventana.pagina.screenshot({ path: ruta, fullPage: true }));
          console.log(ruta);
        },
      });
    } finally {
      await ventana.cerrar();
    }
  } finally {
    await casa.limpiar();
  }
}
