// The app window's page in the real app window: `kobrel-dev ventana` over
// the test's home, with the stand-in scripting host in its Chromium mode
// (the page stays blank until this harness navigates it, so nothing runs
// before `antes`). Every text the page posts reaches the program, which
// answers window operations itself and bridge requests with its own bridge
// session; a copy of each text is kept here. Returns what `abrirVentana` of
// ventana.mjs returns.
//
// What the fake's `ventana` replies can become in the real window: the
// "ventana" reply's part (the command's argument) and the "extension" reply
// (the extension's side file, "extension.json" beside the settings). Bridge
// preferences are the program's own, kept in the test's settings file.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

import { chromium } from 'playwright-core';

import { BUILD, RAIZ } from './pagina.mjs';
import { vigilar } from './vigilar.mjs';

const ORIGEN = 'http://kobrel.local/';

// Kept before any script of the page: the stand-in's message handler is
// wrapped when it is put in place, so each posted text is copied out.
function copiarLoPublicado() {
  const envolver = (w) => {
    const h = w?.messageHandlers?.kobrel;
    if (h && !h.__copiado) {
      const publicar = h.postMessage.bind(h);
      h.postMessage = (t) => {
        globalThis.__kobrelCopia(t);
        publicar(t);
      };
      h.__copiado = true;
    }
    return w;
  };
  if (globalThis.webkit) {
    envolver(globalThis.webkit);
    return;
  }
  let w;
  Object.defineProperty(globalThis, 'webkit', { configurable: true, get: () => w, set: (v) => { w = envolver(v); } });
}

export async function abrirVentanaReal({ casa, ventana = {}, direccion = 'panel.html#ventana', archivos = {}, antes } = {}) {
  const falso = mkdtempSync(join(tmpdir(), 'kobrel-ventana-real-'));
  writeFileSync(join(falso, 'web-chromium'), '');
  writeFileSync(join(falso, 'web-quieta'), '');
  const junto = dirname(casa.ajustes);
  const { extension } = ventana;
  if (extension && typeof extension === 'object' && extension.error === undefined) {
    const ahora = new Date().toISOString();
    const lado = { contacto: { version: extension.contacto?.version ?? '', cuando: ahora } };
    if (extension.informe !== undefined) Object.assign(lado, { informe: extension.informe, informeCuando: ahora });
    writeFileSync(join(junto, 'extension.json'), JSON.stringify(lado, null, 2) + '\n');
  }
  const parte = ventana.ventana?.parte ?? '';
  const entorno = {
    ...casa.entorno,
    HOME: casa.casa,
    KOBREL_FALSO: falso,
    KOBREL_LLAVERO: join(falso, 'llavero'),
    KOBREL_HERRAMIENTAS: join(RAIZ, 'pruebas', 'herramientas'),
    KOBREL_NAVEGADOR_PRUEBA: join(falso, 'navegador.txt'),
  };
  const proceso = spawn(join(BUILD, 'kobrel-dev'), ['ventana', parte], { env: entorno, stdio: ['ignore', 'ignore', 'pipe'] });
  proceso.stderr.on('data', (d) => process.stderr.write(d));
  const fin = new Promise((s) => proceso.on('exit', (codigo) => s(codigo)));
  const hasta = vigilar(proceso, 'kobrel-dev ventana');

  const devtools = join(falso, 'chromium-devtools');
  const direccionDevtools = await hasta(() => existsSync(devtools) && readFileSync(devtools, 'utf8').trim());
  const navegador = await chromium.connectOverCDP(direccionDevtools, { timeout: 0 });
  const page = await hasta(() => navegador.contexts().flatMap((c) => c.pages())[0]);
  await page.setViewportSize({ width: 1100, height: 760 });
  const enviados = [];
  await page.exposeFunction('__kobrelCopia', (texto) => { enviados.push(texto); });
  await page.addInitScript(copiarLoPublicado);

  const pagina = join(junto, 'ventana', 'pagina');
  for (const [nombre, contenido] of Object.entries(archivos)) writeFileSync(join(pagina, nombre), contenido);
  await antes?.(page);
  await page.goto(ORIGEN + direccion);
  return {
    pagina: page,
    raiz: ORIGEN,
    // The stand-in host's folder (its "portapapeles", the last text copied).
    falso,
    enviados,
    // The window requests sent so far (the bridge's have ids "p" + n).
    get operaciones() {
      return enviados.map((e) => JSON.parse(e)).filter((m) => !(typeof m.id === 'string' && m.id.startsWith('p')));
    },
    empujar: (objeto) => page.evaluate((t) => globalThis.kobrelRecibir(t), JSON.stringify(objeto)).catch(() => {}),
    async cerrar() {
      const pedido = await page.evaluate(() => {
        globalThis.webkit.messageHandlers.kobrel.postMessage('{"id":"cierre","op":"cerrar"}');
      }).then(() => true, () => false);
      if (!pedido) proceso.kill();
      const codigo = await fin;
      await navegador.close().catch(() => {});
      rmSync(falso, { recursive: true, force: true });
      if (pedido && codigo !== 0) throw new Error(`kobrel-dev ventana acabó con ${codigo}`);
    },
  };
}
