// The panel's page as an extension tab runs it, without the extension: the
// page folder as `kobrel-prueba pagina` writes it, served from 127.0.0.1 to
// headless chromium, with no web view channel (so the page takes itself for
// a tab) and a stand-in `chrome.runtime.sendMessage` whose panel requests
// are answered here, by type, from `fondo`; every request is kept in
// `pedidos`. A type `fondo` lacks answers {}.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { chromium } from 'playwright-core';

import { PROGRAMA_DE_PRUEBA } from './pagina.mjs';
import { servir } from './ventana.mjs';

// `fondo`: {tipo: reply object, or a function of the request giving one;
// {"error"} is a failure}. `antes(pagina)`: runs before navigating.
export async function abrirPestana({ fondo = {}, direccion = 'panel.html', antes } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'kobrel-pestana-'));
  const pagina = join(dir, 'pagina');
  execFileSync(PROGRAMA_DE_PRUEBA, ['pagina', pagina], { stdio: ['ignore', 'ignore', 'inherit'] });
  const servidor = await servir(pagina);
  const raiz = `http://127.0.0.1:${servidor.address().port}/`;
  const navegador = await chromium.launch({
    executablePath: process.env.KOBREL_CHROMIUM || 'chromium',
    headless: true,
    chromiumSandbox: false,
    timeout: 0,
  });
  const contexto = await navegador.newContext({ viewport: { width: 1100, height: 760 } });
  await contexto.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: raiz.slice(0, -1) });
  await contexto.route('**/*', (ruta) => (ruta.request().url().startsWith(raiz) ? ruta.continue() : ruta.fulfill({ status: 204, body: '' })));
  const page = await contexto.newPage();
  const pedidos = [];
  await page.exposeFunction('__kobrelFondo', async (m) => {
    pedidos.push(m);
    const dada = fondo[m.tipo];
    const r = typeof dada === 'function' ? await dada(m) : dada;
    return r ?? {};
  });
  await page.addInitScript(() => {
    globalThis.chrome = {
      runtime: { id: 'prueba', sendMessage: (m) => globalThis.__kobrelFondo(m) },
      tabs: { create: async () => ({ id: 1 }) },
    };
  });
  await antes?.(page);
  await page.goto(raiz + direccion);
  return {
    pagina: page,
    raiz,
    pedidos,
    async cerrar() {
      await navegador.close();
      servidor.close();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
