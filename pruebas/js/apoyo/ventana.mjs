// The app window's page in headless chromium, without the app window: the
// page folder as `kobrel-prueba pagina` writes it, served from 127.0.0.1;
// an init script gives the page the web view's script message handler
// "kobrel", whose texts reach this process. Bridge requests ("p" + number)
// go to the real host over a temporary home; window operations are answered
// by a fake that keeps what it was asked; replies and pushes go back through
// the page's `kobrelRecibir`. The host built here does not keep preferences
// yet: given `preferencias` (the record the app would keep), the bridge's
// "preferencias" changes it and every "hola" carries it.
//
// With KOBREL_VENTANA_REAL=1 in the environment, the same call opens the
// real app window instead (ventana-real.mjs); `enLaVentanaReal()` tells the
// tests, so those that need the fake's own answers can say so.
import { execFileSync } from 'node:child_process';
import { readFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';

import { chromium } from 'playwright-core';

import { cerrarSiFalla } from './al-acabar.mjs';
import { anfitrionDe } from './anfitrion.mjs';
import { PROGRAMA_DE_PRUEBA } from './pagina.mjs';
import { abrirVentanaReal } from './ventana-real.mjs';

export function enLaVentanaReal() {
  return process.env.KOBREL_VENTANA_REAL === '1';
}

const TIPOS = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.md': 'text/markdown; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.ttf': 'font/ttf',
};

export function servir(dir) {
  const servidor = createServer((pet, res) => {
    const ruta = normalize(decodeURIComponent(new URL(pet.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    try {
      const cuerpo = readFileSync(join(dir, ruta));
      res.writeHead(200, { 'content-type': TIPOS[extname(ruta)] ?? 'application/octet-stream' });
      res.end(cuerpo);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  return new Promise((s) => {
    servidor.listen(0, '127.0.0.1', () => s(servidor));
  });
}

// The page folder as `kobrel-prueba pagina` writes it (plus `archivos`), in
// a temporary folder named from `prefijo`, served from 127.0.0.1 to a
// headless chromium whose one context reaches nothing else. `cerrar` ends
// the browser and the server and removes the folder.
export async function servirPagina(prefijo, archivos = {}) {
  const dir = mkdtempSync(join(tmpdir(), prefijo));
  const pagina = join(dir, 'pagina');
  execFileSync(PROGRAMA_DE_PRUEBA, ['pagina', pagina], { stdio: ['ignore', 'ignore', 'inherit'] });
  for (const [nombre, contenido] of Object.entries(archivos)) writeFileSync(join(pagina, nombre), contenido);
  const servidor = await servir(pagina);
  const raiz = `http://127.0.0.1:${servidor.address().port}/`;
  let navegador = null;
  const cerrar = async () => {
    await navegador?.close();
    servidor.close();
    rmSync(dir, { recursive: true, force: true });
  };
  return cerrarSiFalla(cerrar, async () => {
    navegador = await chromium.launch({
      executablePath: process.env.KOBREL_CHROMIUM || 'chromium',
      headless: true,
      chromiumSandbox: false,
      timeout: 0,
    });
    const contexto = await navegador.newContext({ viewport: { width: 1100, height: 760 } });
    await contexto.route('**/*', (ruta) => (ruta.request().url().startsWith(raiz) ? ruta.continue() : ruta.fulfill({ status: 204, body: '' })));
    return { raiz, navegador, contexto, cerrar };
  });
}

// `casa`: a home from casaDePrueba. `ventana`: the fake's replies by
// operation (an object, or a function of the request); "lienzo" and the
// rest answer {} unless given. `antes(pagina)`: runs before navigating
// (page.clock, say). `archivos`: extra files in the served folder.
export async function abrirVentana({ casa, ventana = {}, direccion = 'panel.html#ventana', archivos = {}, antes, preferencias } = {}) {
  if (enLaVentanaReal()) return abrirVentanaReal({ casa, ventana, direccion, archivos, antes });
  const { raiz, contexto, cerrar: cerrarPagina } = await servirPagina('kobrel-ventana-', archivos);
  let puerto = null;
  const cerrar = async () => {
    puerto?.disconnect();
    await cerrarPagina();
  };
  return cerrarSiFalla(cerrar, async () => {
    const page = await contexto.newPage();
    const enviados = [];
    const operaciones = [];
    const devolver = (objeto) => page.evaluate((t) => globalThis.kobrelRecibir(t), JSON.stringify(objeto)).catch(() => {});
    const holas = new Set();
    const alAnfitrion = () => {
      if (!puerto) {
        puerto = anfitrionDe(casa);
        puerto.onMessage.addListener((r) => {
          if (preferencias && holas.delete(r.id) && r.error === undefined) r.preferencias = { ...preferencias };
          devolver(r);
        });
      }
      return puerto;
    };
    await page.exposeFunction('__kobrelEnviar', async (texto) => {
      enviados.push(texto);
      const m = JSON.parse(texto);
      if (typeof m.id === 'string' && m.id.startsWith('p')) {
        if (preferencias && m.op === 'preferencias') {
          const { modos, ...resto } = m.preferencias ?? {};
          Object.assign(preferencias, resto, { guardadas: true });
          if (modos) preferencias.modos = { ...(preferencias.modos ?? {}), ...modos };
          await devolver({ ...preferencias, id: m.id });
          return;
        }
        if (m.op === 'hola') holas.add(m.id);
        alAnfitrion().postMessage(m);
        return;
      }
      operaciones.push(m);
      const dada = ventana[m.op];
      let r = typeof dada === 'function' ? await dada(m) : dada;
      if (r === undefined) r = {};
      if (r !== null) await devolver({ ...r, id: m.id });
    });
    await page.addInitScript(() => {
      globalThis.webkit = { messageHandlers: { kobrel: { postMessage: (t) => globalThis.__kobrelEnviar(t) } } };
    });
    await antes?.(page);
    await page.goto(raiz + direccion);
    return {
      pagina: page,
      raiz,
      enviados,
      operaciones,
      empujar: (objeto) => devolver(objeto),
      cerrar,
    };
  });
}
