// The program installed by `kobrel instalar --sin-tienda` into a sandbox home,
// and Debian's chromium started on the profile folder of Google Chrome in
// that home, so that it finds the native-host manifest the installer wrote
// there. The manifest's extension ids come from no key: the test extension's
// origin is added to it, as the only change.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { chromium } from 'playwright-core';

import { escribirExtension, evaluar, ID, trabajadorDe } from './navegador.mjs';
import { PROGRAMA } from './pagina.mjs';

// Installs the program into a new sandbox home; `salida` is what the
// installer printed.
export function instalarEnCaja() {
  const dir = mkdtempSync(join(tmpdir(), 'kobrel-instalado-'));
  const casa = join(dir, 'casa');
  mkdirSync(casa);
  const entorno = {
    PATH: process.env.PATH,
    HOME: casa,
    KOBREL_CASA: casa,
    KOBREL_AJUSTES: join(dir, 'ajustes', 'ajustes.json'),
    KOBREL_LLAVERO: join(dir, 'llavero'),
    KOBREL_SIN_ACTUALIZAR: '1',
  };
  const salida = execFileSync(PROGRAMA, ['instalar', '--sin-tienda'], { env: entorno, encoding: 'utf8' });
  const perfil = join(casa, 'Library', 'Application Support', 'Google', 'Chrome');
  const manifiesto = join(perfil, 'NativeMessagingHosts', 'com.torvanek.kobrel.json');
  return {
    dir,
    casa,
    entorno,
    salida,
    perfil,
    manifiesto,
    memoria: join(casa, 'Kobrel'),
    programa: join(casa, 'Applications', 'Kobrel.app', 'Contents', 'MacOS', 'kobrel'),
    limpiar: () => rmSync(dir, { recursive: true, force: true }),
  };
}

// Chromium on the installed home's Chrome profile with the test extension
// (`archivos`: {name: content}) loaded unpacked; `conVentana`: a window on
// the display instead of headless.
export async function abrirConLoInstalado(instalado, archivos, { conVentana = false } = {}) {
  const m = JSON.parse(readFileSync(instalado.manifiesto, 'utf8'));
  m.allowed_origins.push(`chrome-extension://${ID}/`);
  writeFileSync(instalado.manifiesto, JSON.stringify(m, null, 2) + '\n');

  const extension = join(instalado.dir, 'extension');
  escribirExtension(extension, archivos);

  const contexto = await chromium.launchPersistentContext(instalado.perfil, {
    executablePath: process.env.KOBREL_CHROMIUM || 'chromium',
    headless: !conVentana,
    chromiumSandbox: false,
    timeout: 0,
    env: instalado.entorno,
    args: [`--disable-extensions-except=${extension}`, `--load-extension=${extension}`],
  });
  const navegador = {
    extension,
    contexto,
    trabajador: await trabajadorDe(contexto, null),
    cerrar: () => contexto.close(),
    evaluar: (funcion, argumento) => evaluar(navegador, funcion, argumento),
  };
  return navegador;
}
