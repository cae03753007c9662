// Every kind of bridge operation through the browser's own native messaging,
// on one port, answered by the development program: files, a note, AI
// programs, the signed site configuration from a site on 127.0.0.1, a
// health notice to a collector there, the folder picker through its test
// answer, and an operation the bridge does not have. Each reply is printed.
import assert from 'node:assert/strict';
import { generateKeyPairSync, sign } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { test } from 'node:test';

import { alAcabar } from '../apoyo/al-acabar.mjs';
import { casaDePrueba } from '../apoyo/anfitrion.mjs';
import { abrirExtension } from '../apoyo/navegador.mjs';
import { BUILD, RAIZ } from '../apoyo/pagina.mjs';

const aqui = join(RAIZ, 'pruebas/js/navegador');
const archivos = {
  'manifest.json': readFileSync(join(aqui, 'manifest.json')),
  'prueba.js': readFileSync(join(aqui, 'prueba.js')),
};

// The download site and the notices collector, on one server.
function sitio() {
  const { publicKey, privateKey } = generateKeyPairSync('ed25519');
  const webs = JSON.stringify({ tipo: 'kobrel-webs', version: 4, fecha: '2026-01-01' });
  const firma = sign(null, Buffer.from(webs), privateKey).toString('base64') + '\n';
  const avisos = [];
  const servidor = createServer((pet, res) => {
    let cuerpo = '';
    pet.on('data', (d) => (cuerpo += d));
    pet.on('end', () => {
      if (pet.method === 'POST' && pet.url === '/_avisos') {
        avisos.push({ tipo: pet.headers['content-type'], cuerpo });
        res.end('{}');
      } else if (pet.url === '/kobrel/webs.json') {
        res.end(webs);
      } else if (pet.url === '/kobrel/webs.json.firma') {
        res.end(firma);
      } else {
        res.statusCode = 404;
        res.end();
      }
    });
  });
  const clave = publicKey.export({ format: 'der', type: 'spki' }).subarray(-32).toString('base64');
  return new Promise((listo) => servidor.listen(0, '127.0.0.1', () => listo({ servidor, clave, avisos })));
}

test('one port answers every kind of operation', async (t) => {
  const casa = casaDePrueba();
  alAcabar(t, casa.limpiar);
  const { servidor, clave, avisos } = await sitio();
  alAcabar(t, () => servidor.close());
  const base = `http://127.0.0.1:${servidor.address().port}`;
  const otra = join(casa.dir, 'otra');
  mkdirSync(otra);
  const seleccion = join(casa.dir, 'seleccion');
  writeFileSync(seleccion, otra + '\n');
  writeFileSync(join(casa.memoria, 'aprendizajes.md'), '# Aprendizajes\n\n');

  const navegador = await abrirExtension({
    archivos,
    casa,
    programa: join(BUILD, 'kobrel-dev'),
    variables: {
      KOBREL_DIRECCION: `${base}/kobrel/`,
      KOBREL_CLAVE_PUBLICA: clave,
      KOBREL_AVISOS: `${base}/_avisos`,
      KOBREL_SELECTOR_PRUEBA: seleccion,
    },
  });
  alAcabar(t, () => navegador.cerrar());

  const r = await navegador.evaluar(async () => {
    const { Puente, NOMBRE } = globalThis.kobrel.puente;
    const p = new Puente(() => chrome.runtime.connectNative(NOMBRE));
    p.espera = 600_000;
    const linea = '- **2026-12-13** · Prefiere el té';
    const texto = '# Aprendizajes\n\n' + linea + '\n- **2026-12-13** · Escrito desde el navegador\n';
    const datos = btoa(String.fromCharCode(...new TextEncoder().encode(texto)));
    const pasos = [
      ['hola', { extension: chrome.runtime.getManifest().version }],
      ['apuntar', { linea }],
      ['leer', { ruta: 'aprendizajes.md', desde: 0 }],
      ['escribir', { ruta: 'aprendizajes.md', datos }],
      ['programas', {}],
      ['webs', { ya: true }],
      ['aviso', { aviso: { web: 'chatgpt', que: 'sin caja', configuracion: 4, extension: '1.0', huella: 'h1' } }],
      ['elegir', {}],
      ['ventana', { parte: 'memoria' }],
    ];
    const respuestas = {};
    try {
      for (const [op, d] of pasos) {
        try {
          respuestas[op] = await p.pedir(op, d);
        } catch (e) {
          respuestas[op] = { error: e.message, nombre: e.name };
        }
      }
    } finally {
      p.desconectar();
    }
    return respuestas;
  });
  for (const [op, respuesta] of Object.entries(r)) console.log(op, JSON.stringify(respuesta).slice(0, 300));

  assert.equal(r.hola.version, '0.20.0-dev');
  assert.equal(r.hola.carpeta, casa.memoria);
  assert.equal(r.apuntar.ruta, 'aprendizajes.md');
  assert.equal(r.apuntar.repetida, false);
  assert.match(Buffer.from(r.leer.datos, 'base64').toString('utf8'), /Prefiere el té/);
  assert.equal(r.escribir.error, undefined);
  assert.equal(
    readFileSync(join(casa.memoria, 'aprendizajes.md'), 'utf8'),
    '# Aprendizajes\n\n- **2026-12-13** · Prefiere el té\n- **2026-12-13** · Escrito desde el navegador\n',
  );
  assert.deepEqual(r.programas.programas.map((x) => x.clave), ['claude-code', 'codex', 'cursor', 'claude-desktop', 'cowork']);
  assert.equal(r.programas.coworkPendiente, false);
  assert.equal(r.webs.webs.version, 4);
  assert.equal(r.aviso.error, undefined);
  assert.equal(avisos.length, 1);
  assert.equal(avisos[0].tipo, 'application/json');
  assert.deepEqual(JSON.parse(avisos[0].cuerpo), {
    web: 'chatgpt', que: 'sin caja', configuracion: 4, app: '0.20.0-dev', extension: '1.0', huella: 'h1',
  });
  assert.deepEqual({ carpeta: r.elegir.carpeta, nombre: r.elegir.nombre }, { carpeta: otra, nombre: 'otra' });
  assert.equal(JSON.parse(readFileSync(casa.ajustes, 'utf8')).carpeta, otra);
  assert.equal(r.ventana.error, 'el puente no sabe hacer «ventana»');
});
