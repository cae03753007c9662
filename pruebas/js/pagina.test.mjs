// The page folder as the program writes it: the closed set of 80 files, each
// byte-equal to its source (extension/ stripped), beside the look's output.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { PROGRAMA_DE_PRUEBA, RAIZ } from './apoyo/pagina.mjs';

const LOOK = new Set(['aspecto.css', 'aspecto.json', 'marca.svg']);

test('the page folder holds exactly 80 files, the sources byte for byte', (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'kobrel-pagina-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  execFileSync(PROGRAMA_DE_PRUEBA, ['pagina', dir], { stdio: ['ignore', 'ignore', 'inherit'] });
  const archivos = readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((e) => e.isFile())
    .map((e) => join(e.parentPath ?? e.path, e.name).slice(dir.length + 1))
    .sort();
  assert.equal(archivos.length, 80, archivos.join('\n'));
  for (const ruta of archivos) {
    if (LOOK.has(ruta) || ruta.startsWith('letras/')) continue;
    const fuente = /^(protocolo|plantillas)\//.test(ruta) ? join(RAIZ, ruta) : join(RAIZ, 'extension', ruta);
    assert.ok(readFileSync(join(dir, ruta)).equals(readFileSync(fuente)), ruta);
  }
  assert.ok(archivos.includes('textos.js') && archivos.includes('panel.js'));
  assert.equal(archivos.filter((r) => r.startsWith('letras/')).length, 8, 'five fonts and three licences');
});
