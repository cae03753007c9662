// Debian's chromium, headless, driven by playwright-core, with an extension
// loaded unpacked: the page folder as `kobrel-prueba pagina` writes it, the
// built-in site configuration and the files given (a manifest with a fixed
// "key", so the id is known, and test scripts). With a home, the
// native-messaging host "com.torvanek.kobrel" is the built program started
// through a wrapper that gives it that home's settings. `cerrar` ends the
// browser and waits for every host it started, which may still be writing
// into the home, before it removes its own folder.
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { chromium } from 'playwright-core';

import { hasta } from './hasta.mjs';
import { PAGINA, PROGRAMA, PROGRAMA_DE_PRUEBA } from './pagina.mjs';

// What the page folder holds of the look, beside the scripts: without them
// the panel shows in the browser's own fonts and colours, with no palette.
export const LO_DEL_ASPECTO = ['aspecto.css', 'aspecto.json', 'marca.svg', 'letras/marcellus.ttf', 'letras/plex_sans.ttf', 'letras/plex_mono.ttf'];

// The folder of a development extension: the page folder as `kobrel-prueba
// pagina` writes it (scripts, the look's style sheet, palettes, logo and
// fonts), the built-in site configuration and `archivos` ({name: content}).
export function escribirExtension(extension, archivos) {
  execFileSync(PROGRAMA_DE_PRUEBA, ['pagina', extension], { stdio: ['ignore', 'ignore', 'inherit'] });
  mkdirSync(join(extension, 'webs'), { recursive: true });
  copyFileSync(join(PAGINA, 'webs', 'webs.json'), join(extension, 'webs', 'webs.json'));
  for (const [nombre, contenido] of Object.entries(archivos)) writeFileSync(join(extension, nombre), contenido);
}

// The id Chromium gives the test manifest's "key": the first 32 hex digits of
// the SHA-256 of the key, 0-f written a-p.
export const ID = 'faipgfdoeicgigekhnbcbemgofanjapp';

const comillas = (s) => `'${s.replaceAll("'", "'\\''")}'`;

// `archivos`: {name in the extension folder: content}. `casa`: a home from
// casaDePrueba, or null for a browser without the host. `conAnfitrion`
// false: the host's wrapper is made but its manifest only written by
// `ponerAnfitrion()` (the app installed while the browser runs). `programa`
// and `variables` ({name: value}, exported last): the host's program and
// more of its environment.
export async function abrirExtension({ archivos, casa = null, conAnfitrion = true, programa = PROGRAMA, variables = {} }) {
  const dir = mkdtempSync(join(tmpdir(), 'kobrel-chromium-'));
  const extension = join(dir, 'extension');
  escribirExtension(extension, archivos);

  const datos = join(dir, 'perfil');
  const anfitriones = join(dir, 'anfitriones');
  let ponerAnfitrion = () => {
    throw new Error('sin casa no hay anfitrión');
  };
  if (casa) {
    const envoltorio = join(dir, 'kobrel-anfitrion');
    writeFileSync(envoltorio, [
      '#!/bin/sh',
      `echo $$ >>${comillas(anfitriones)}`,
      `export KOBREL_AJUSTES=${comillas(casa.ajustes)}`,
      `export KOBREL_CASA=${comillas(casa.casa)}`,
      'export KOBREL_SIN_ACTUALIZAR=1',
      ...Object.entries(variables).map(([nombre, valor]) => `export ${nombre}=${comillas(valor)}`),
      `exec ${comillas(programa)} "$@"`,
      '',
    ].join('\n'));
    chmodSync(envoltorio, 0o755);
    ponerAnfitrion = () => {
      mkdirSync(join(datos, 'NativeMessagingHosts'), { recursive: true });
      writeFileSync(join(datos, 'NativeMessagingHosts', 'com.torvanek.kobrel.json'), JSON.stringify({
        name: 'com.torvanek.kobrel',
        description: 'Kobrel',
        path: envoltorio,
        type: 'stdio',
        allowed_origins: [`chrome-extension://${ID}/`],
      }));
    };
    if (conAnfitrion) ponerAnfitrion();
  }
  const navegador = { extension, ponerAnfitrion };
  const arrancar = async () => {
    const contexto = await chromium.launchPersistentContext(datos, {
      executablePath: process.env.KOBREL_CHROMIUM || 'chromium',
      headless: true,
      chromiumSandbox: false,
      timeout: 0,
      args: [`--disable-extensions-except=${extension}`, `--load-extension=${extension}`],
    });
    Object.assign(navegador, { contexto, trabajador: await trabajadorDe(contexto, null) });
  };
  await arrancar();
  return Object.assign(navegador, {
    evaluar: (funcion, argumento) => evaluar(navegador, funcion, argumento),
    async cerrar() {
      await navegador.contexto.close();
      const pids = existsSync(anfitriones) ? readFileSync(anfitriones, 'utf8').split('\n').filter(Boolean).map(Number) : [];
      await hasta(() => pids.every(acabado), { paso: 'que acaben los anfitriones que arrancó el navegador' });
      rmSync(dir, { recursive: true, force: true });
    },
  });
}

// Whether the host `pid` has ended: no such process, one that has ended and
// waits to be reaped, or another program under a number used again.
function acabado(pid) {
  try {
    process.kill(pid, 0);
  } catch (e) {
    if (e.code === 'ESRCH') return true;
  }
  try {
    const estado = readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /s, '');
    return estado.startsWith('Z') || !readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes(`chrome-extension://${ID}/`);
  } catch {
    return true;
  }
}

// The test extension's service worker other than `viejo`.
export async function trabajadorDe(contexto, viejo) {
  const nuestro = (w) => w !== viejo && w.url().startsWith(`chrome-extension://${ID}/`);
  for (;;) {
    const w = contexto.serviceWorkers().find(nuestro);
    if (w) return w;
    await Promise.race([
      contexto.waitForEvent('serviceworker', { timeout: 0 }).catch(() => {}),
      new Promise((r) => setTimeout(r, 200)),
    ]);
  }
}

// `funcion` run in the extension's service worker of `navegador` ({contexto,
// trabajador}). On a loaded machine Chromium may restart the worker between
// two calls: the call then runs again, twice at most, in the worker that took
// its place.
export async function evaluar(navegador, funcion, argumento) {
  for (let intento = 1; ; intento++) {
    try {
      return await navegador.trabajador.evaluate(funcion, argumento);
    } catch (e) {
      if (intento > 2 || !/Service worker restarted|Target closed|has been closed/.test(String(e?.message))) throw e;
      navegador.trabajador = await trabajadorDe(navegador.contexto, navegador.trabajador);
    }
  }
}
