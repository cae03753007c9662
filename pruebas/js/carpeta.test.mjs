// The folder rules over an in-memory folder (what the shared case tables do
// not cover) and through the real host.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { test } from 'node:test';

import { alAcabar } from './apoyo/al-acabar.mjs';
import { casaDePrueba, conectarAlAnfitrion } from './apoyo/anfitrion.mjs';
import { modulo, PROGRAMA, RAIZ } from './apoyo/pagina.mjs';
import { RaizEnMemoria } from './apoyo/raiz-en-memoria.mjs';

const carpeta = await modulo('carpeta.js');
const marcas = await modulo('protocolo/marcas.js');
const { Puente, raizDelPuente } = await modulo('puente.js');

const plantilla = (n) => readFileSync(join(RAIZ, 'plantillas', n), 'utf8');
const PLANTILLAS = Object.fromEntries(['perfil.md', 'quien-soy.md', 'aprendizajes.md'].map((n) => [n, plantilla(n)]));
const LLENO = '# Perfil\n\n## A qué me dedico\nDiseño jardines.\n';

test('the profile: a root copy wins; two below and none at the root is ambiguous', async () => {
  const raiz = new RaizEnMemoria({ 'Perfil.md': LLENO, 'sub/perfil.md': '# Otro\nno\n', '.obsidian/perfil.md': 'x' });
  assert.deepEqual(await carpeta.perfil(raiz), { ruta: 'Perfil.md', texto: '# Perfil\n\n## A qué me dedico\nDiseño jardines.', palabras: 9, sinRellenar: false });

  const dos = new RaizEnMemoria({ 'a/perfil.md': LLENO, 'b/PERFIL.md': LLENO });
  const ambiguo = 'Hay 2 perfil.md (a/perfil.md, b/PERFIL.md) y ninguno en la raíz: no sé cuál es el bueno. Deja uno solo, o pon el bueno en la raíz de tu carpeta.';
  await assert.rejects(carpeta.perfil(dos), { message: ambiguo });
  assert.deepEqual(await carpeta.preparar(dos, PLANTILLAS), ['quien-soy.md', 'aprendizajes.md']);
  assert.equal(dos.texto('perfil.md'), undefined);
  assert.deepEqual((await carpeta.estado(dos)).perfil, { ambiguo: ['a/perfil.md', 'b/PERFIL.md'] });
  assert.deepEqual(await carpeta.perfil(new RaizEnMemoria({})), { falta: true });
});

test('reading: strict UTF-8, the byte-order mark kept, comments checked', async () => {
  const raiz = new RaizEnMemoria({ 'perfil.md': new Uint8Array([0x23, 0xff, 0x0a]), 'quien-soy.md': '\uFEFFSoy yo\r\n', 'x/perfil-acme.md': '# A\n<!-- sin cierre' });
  await assert.rejects(carpeta.perfil(raiz), { message: 'perfil.md no está en UTF-8: ábrelo y guárdalo como UTF-8.' });
  assert.deepEqual(await carpeta.leerRuta(raiz, 'quien-soy.md'), { ruta: 'quien-soy.md', texto: '\uFEFFSoy yo\r\n' });
  await assert.rejects(carpeta.perfilDe(raiz, 'acme'), { message: 'x/perfil-acme.md tiene un comentario <!-- que no se cierra con -->, y todo lo que va detrás se perdería. Ciérralo con --> o bórralo.' });
  assert.deepEqual(await carpeta.clientesListos(raiz), [{ nombre: 'acme', listo: false, error: 'x/perfil-acme.md tiene un comentario <!-- que no se cierra con -->, y todo lo que va detrás se perdería. Ciérralo con --> o bórralo.' }]);
  await assert.rejects(carpeta.leerRuta(raiz, 'nada.md'), { message: 'nada.md no está en tu carpeta.' });
  assert.deepEqual(await carpeta.legibles(new RaizEnMemoria({ 'a.MD': '', 'b.txt': '', 'c/d.md': '' })), ['a.MD', 'c/d.md']);
});

test('appending: the app first; the rule here only for an app that lacks it', async () => {
  const linea = '- **2025-03-04** · Le gusta el té';
  const conApp = (falla) => Object.assign(new RaizEnMemoria({ 'aprendizajes.md': '# A\n' }), {
    apuntar: async (l, c) => {
      if (falla) throw Object.assign(new Error(falla), { name: 'Error' });
      return { ruta: 'aprendizajes.md', linea: l, repetida: c !== '' };
    },
  });
  assert.deepEqual(await carpeta.apuntar(conApp(), linea, ''), { ruta: 'aprendizajes.md', linea });
  assert.deepEqual(await carpeta.apuntar(conApp(), linea, 'acme'), { ruta: 'aprendizajes.md', repetida: true });
  const vieja = conApp('el puente no sabe hacer «apuntar»');
  assert.deepEqual(await carpeta.apuntar(vieja, linea), { ruta: 'aprendizajes.md', linea });
  assert.equal(vieja.texto('aprendizajes.md'), `# A\n${linea}\n`);
  await assert.rejects(carpeta.apuntar(conApp('el puente no sabe hacer «apuntarlo»'), linea), { message: 'el puente no sabe hacer «apuntarlo»' });

  // A new inbox is written with an empty base; without a template it cannot be made.
  const nueva = new RaizEnMemoria({});
  await carpeta.apuntar(nueva, linea, '', '# Aprendizajes\r\n');
  assert.equal(nueva.texto('aprendizajes.md'), `# Aprendizajes\n${linea}\n`);
  assert.deepEqual(nueva.aperturas, [{ nombre: 'aprendizajes.md', base: '' }]);
  await assert.rejects(carpeta.apuntar(new RaizEnMemoria({}), linea), { message: 'No encuentro aprendizajes.md en tu carpeta.' });
});

test('undoing a note: the app first, then the rule here', async () => {
  const llamadas = [];
  const raiz = Object.assign(new RaizEnMemoria({ 'a.md': 'L\n' }), {
    deshacerApunte: async (ruta, linea) => llamadas.push([ruta, linea]),
  });
  assert.deepEqual(await carpeta.deshacerApunte(raiz, { ruta: 'a.md', linea: 'L' }), { ruta: 'a.md' });
  assert.deepEqual(llamadas, [['a.md', 'L']]);
  assert.equal(raiz.texto('a.md'), 'L\n');
  await assert.rejects(carpeta.deshacerApunte(new RaizEnMemoria({}), { ruta: 'a.md', linea: 'L' }), { message: 'a.md ya no está en tu carpeta.' });
});

test('a file returned by the AI: checked, compared, written with the right base, undone', async () => {
  const raiz = new RaizEnMemoria({ 'notas/perfil.md': '\uFEFF# Perfil\r\nTexto\r\n' });
  assert.deepEqual(await carpeta.escribirArchivo(raiz, 'perfil.md', '# Perfil\nTexto\n\n\n'), { ruta: 'notas/perfil.md', igual: true });
  await assert.rejects(carpeta.escribirArchivo(raiz, 'perfil.md', '# P\n<!-- x'),
    { message: 'perfil.md dejaría la carpeta sin valer: Un comentario <!-- que no se cierra con -->: todo lo que va detrás no se enviaría.' });
  await assert.rejects(carpeta.escribirArchivo(raiz, 'aprendizajes.md', '- **2025-02-30** · x'),
    { message: 'aprendizajes.md dejaría la carpeta sin valer: Línea 1: 2025-02-30 no es una fecha que exista.' });

  const cambio = await carpeta.escribirArchivo(raiz, 'perfil.md', '# Perfil\r\nOtro');
  assert.deepEqual(cambio, { ruta: 'notas/perfil.md', antes: '\uFEFF# Perfil\r\nTexto\r\n', despues: '# Perfil\nOtro\n' });
  const nuevo = await carpeta.escribirArchivo(raiz, 'notas.md', '');
  assert.deepEqual(nuevo, { ruta: 'notas.md', antes: null, despues: '\n' });
  await carpeta.escribirArchivo(raiz, 'notas.md', 'uno', 'la base');
  assert.deepEqual(raiz.aperturas, [{ nombre: 'perfil.md' }, { nombre: 'notas.md', base: '' }, { nombre: 'notas.md', base: 'la base' }]);

  await assert.rejects(carpeta.deshacerArchivo(raiz, nuevo), { message: 'notas.md ha cambiado desde que Kobrel lo guardó, y no lo toco.' });
  await carpeta.deshacerArchivo(raiz, { ruta: 'notas.md', antes: null, despues: 'uno\n' });
  assert.equal(raiz.texto('notas.md'), undefined);
  await carpeta.deshacerArchivo(raiz, cambio);
  assert.equal(raiz.texto('notas/perfil.md'), '\uFEFF# Perfil\r\nTexto\r\n');
  await assert.rejects(carpeta.deshacerArchivo(raiz, cambio), { message: 'notas/perfil.md ha cambiado desde que Kobrel lo guardó, y no lo toco.' });
});

test('a panel edit keeps the mark and the line ending, only over what was opened', async () => {
  const antes = '\uFEFF# A\r\n- **2025-01-01** · x\r\n';
  const raiz = new RaizEnMemoria({ 'aprendizajes.md': antes });
  await assert.rejects(carpeta.escribirRuta(raiz, 'aprendizajes.md', 'y', 'otro'), { message: 'aprendizajes.md ha cambiado desde que lo abriste. Ciérralo y ábrelo otra vez.' });
  await assert.rejects(carpeta.escribirRuta(raiz, 'aprendizajes.md', '- **2025-1-1** · x', antes), { message: 'No lo guardo: la carpeta dejaría de valer. Línea 1: la fecha va en negrita y como AAAA-MM-DD: - **2026-10-05** · …' });
  await assert.rejects(carpeta.escribirRuta(raiz, 'otro.md', '', ''), { message: 'otro.md ya no está en tu carpeta.' });
  assert.deepEqual(await carpeta.escribirRuta(raiz, 'aprendizajes.md', '# A\n- **2025-01-01** · x\n', antes), { ruta: 'aprendizajes.md', igual: true });
  const r = await carpeta.escribirRuta(raiz, 'aprendizajes.md', '\uFEFF# A\n- **2025-01-01** · y\r\n', antes);
  assert.deepEqual(r, { ruta: 'aprendizajes.md', antes, despues: '\uFEFF# A\r\n- **2025-01-01** · y\r\n' });
  assert.equal(raiz.texto('aprendizajes.md'), r.despues);
});

test('the last entries skip fences; entries are counted with them for the panel', async () => {
  const texto = '# A\n- **2025-01-01** · uno\n```\n- **2025-01-02** · dentro\n```\n  - **2025-01-03** · tres  \n- no\n';
  const raiz = new RaizEnMemoria({ 'aprendizajes.md': texto, 'perfil-acme.md': '# A\n' });
  assert.deepEqual(await carpeta.apuntado(raiz), ['- **2025-01-01** · uno', '- **2025-01-03** · tres']);
  assert.deepEqual(await carpeta.apuntado(raiz, 1), ['- **2025-01-03** · tres']);
  assert.deepEqual(await carpeta.apuntado(raiz, 30, 'acme'), []);
  assert.equal((await carpeta.estado(raiz)).aprendizajes.entradas, 3);
});

test('the self-description for the interview', async () => {
  const cuerpo = (n, c = 'a') => c.repeat(n);
  const cortado = `${cuerpo(5000)}\n\n${cuerpo(1998)}`;
  const casos = [
    [{ 'quien-soy.md': `<!-- c -->\r\nSoy yo.\r\n\r\n` }, 'Soy yo.'],
    [{ 'quien-soy.md': cortado }, `${cuerpo(5000)}\n\n(Sigue, pero aquí lo corto: es muy largo para un chat.)`],
    [{ 'quien-soy.md': `${cuerpo(5999)}😀${cuerpo(10)}` }, `${cuerpo(5999)}\n\n(Sigue, pero aquí lo corto: es muy largo para un chat.)`],
    [{ 'quien-soy.md': `\n\n${cuerpo(7000)}` }, `${cuerpo(6000)}\n\n(Sigue, pero aquí lo corto: es muy largo para un chat.)`],
  ];
  for (const [archivos, esperado] of casos) assert.equal(await carpeta.quienSoy(new RaizEnMemoria(archivos)), esperado);
  await assert.rejects(carpeta.quienSoy(new RaizEnMemoria({})), { message: 'Tu carpeta no tiene quien-soy.md.' });
  await assert.rejects(carpeta.quienSoy(new RaizEnMemoria({ 'a/quien-soy.md': '# Quién soy\n- **Nombre:**\n' })), { message: 'a/quien-soy.md está sin rellenar.' });
});

test('the weekly review\'s texts', async () => {
  const raiz = new RaizEnMemoria({
    'perfil.md': '\uFEFF# Perfil\r\n<!-- c -->\r\nYo\r\n\r\n',
    'quien-soy.md': 'Q\n',
    'aprendizajes.md': '\uFEFF# A\r\n',
    'perfil-acme.md': '# Acme\n',
  });
  assert.deepEqual(await carpeta.revision(raiz), {
    textos: { perfil: '# Perfil\n<!-- c -->\nYo', 'quien-soy': 'Q', aprendizajes: '# A' },
    buzon: { nombre: 'aprendizajes.md', ruta: 'aprendizajes.md', crudo: '\uFEFF# A\r\n' },
  });
  assert.deepEqual(await carpeta.revision(raiz, 'Acme'), {
    textos: { cliente: 'acme', perfil: '# Perfil\n<!-- c -->\nYo', 'perfil-cliente': '# Acme', 'aprendizajes-cliente': carpeta.cabeceraDelBuzon('acme').trimEnd() },
    buzon: { nombre: 'aprendizajes-acme.md', ruta: null, crudo: '' },
  });
  assert.deepEqual(Object.keys(await carpeta.tresDelCliente(raiz, 'acme')), ['cliente', 'perfil', 'perfil-cliente', 'aprendizajes-cliente']);
  await assert.rejects(carpeta.tres(new RaizEnMemoria({ 'perfil.md': 'x', 'aprendizajes.md': '' })), { message: 'Falta quien-soy.md en tu carpeta.' });
  await assert.rejects(carpeta.revision(raiz, 'otro'), { message: 'No hay ningún cliente «otro» en tu carpeta: un cliente es un archivo perfil-<nombre>.md.' });
});

test('new clients and new folders never touch what exists', async () => {
  const raiz = new RaizEnMemoria({ 'sub/perfil-acme.md': '# Acme\n', 'a/perfil-doble.md': '', 'b/perfil-doble.md': '' });
  const plantillaCliente = plantilla('perfil-cliente.md');
  assert.deepEqual(await carpeta.crearCliente(raiz, 'Peluquería Ñandú', plantillaCliente), { nombre: 'peluqueria-nandu', ruta: 'perfil-peluqueria-nandu.md' });
  assert.equal(raiz.texto('perfil-peluqueria-nandu.md'), plantillaCliente.replace(/\r\n/g, '\n').replaceAll('{{cliente}}', 'peluqueria-nandu'));
  const listo = await carpeta.clientesListos(raiz);
  assert.deepEqual(listo.find((c) => c.nombre === 'peluqueria-nandu'), { nombre: 'peluqueria-nandu', listo: false });
  const casos = [
    ['!!!', 'El nombre de un cliente lleva alguna letra o algún número.'],
    ['ACME', 'Ya tienes un cliente «acme»: sub/perfil-acme.md.'],
    ['doble', 'Ya tienes un cliente «doble»: perfil-doble.md.'],
  ];
  for (const [nombre, error] of casos) await assert.rejects(carpeta.crearCliente(raiz, nombre, plantillaCliente), { message: error });

  const hecha = new RaizEnMemoria({ 'notas/quien-soy.md': 'mío', '.git/perfil.md': 'x' });
  assert.deepEqual(await carpeta.preparar(hecha, PLANTILLAS), ['perfil.md', 'aprendizajes.md']);
  assert.equal(hecha.texto('notas/quien-soy.md'), 'mío');
  assert.deepEqual(await carpeta.preparar(hecha, PLANTILLAS), []);
});

test('the panel\'s summary', async () => {
  const raiz = new RaizEnMemoria({
    'perfil.md': '# Perfil\n<!-- nada -->\n',
    'quien-soy.md': 'Soy yo',
    'aprendizajes.md': new Uint8Array([0xc3, 0x28]),
    'perfil-acme.md': '# Acme\nCliente de verdad\n',
    'c/aprendizajes-acme.md': '- **2025-01-01** · a\n- **2025-01-02** · b\n',
    'perfil-roto.md': '<!--',
    '.obsidian/app.json': '{}',
  });
  assert.deepEqual(await carpeta.estado(raiz), {
    archivos: 6,
    perfil: { ruta: 'perfil.md', palabras: 2, sinRellenar: true },
    quienSoy: { ruta: 'quien-soy.md', sinRellenar: false },
    aprendizajes: { ruta: 'aprendizajes.md', error: 'aprendizajes.md no está en UTF-8: ábrelo y guárdalo como UTF-8.' },
    clientes: [
      { nombre: 'acme', ruta: 'perfil-acme.md', buzon: { ruta: 'c/aprendizajes-acme.md', entradas: 2 }, palabras: 5, sinRellenar: false },
      { nombre: 'roto', ruta: 'perfil-roto.md', error: 'perfil-roto.md tiene un comentario <!-- que no se cierra con -->, y todo lo que va detrás se perdería. Ciérralo con --> o bórralo.' },
    ],
  });
  assert.deepEqual(await carpeta.estado(new RaizEnMemoria({})), { archivos: 0, perfil: null, quienSoy: null, aprendizajes: null, clientes: [] });
});

test('search: unreadable files are skipped, a missing app is not', async () => {
  const raiz = new RaizEnMemoria({ 'a.md': 'té verde\n', 'b.md': new Uint8Array([0x74, 0xc3, 0xa9, 0xff]) });
  assert.deepEqual(await carpeta.buscar(raiz, 'té'), [{ archivo: 'a.md', lineas: ['té verde'] }]);
  const sinApp = {
    name: 'M', kind: 'directory',
    async *values() {
      yield { name: 'a.md', kind: 'file', getFile: async () => { throw Object.assign(new Error('La app de Kobrel se ha cerrado.'), { name: 'AppCerrada' }); } };
    },
  };
  await assert.rejects(carpeta.buscar(sinApp, 'té'), { name: 'AppCerrada' });
  await assert.rejects(carpeta.buscar(raiz, 'té', 'nadie'), { message: 'No hay ningún cliente «nadie» en tu carpeta: un cliente es un archivo perfil-<nombre>.md.' });
});

// Calls one tool of `kobrel mcp` over a home's settings.
function herramientaMCP(casa, nombre, argumentos) {
  return new Promise((resolver, rechazar) => {
    const hijo = spawn(PROGRAMA, ['mcp'], { env: casa.entorno, stdio: ['pipe', 'pipe', 'inherit'] });
    let salida = '';
    hijo.stdout.on('data', (d) => {
      salida += d;
      for (const linea of salida.split('\n')) {
        if (!linea.trim()) continue;
        const m = JSON.parse(linea);
        if (m.id === 2) {
          hijo.stdin.end();
          resolver(m.result);
        }
      }
    });
    hijo.on('error', rechazar);
    const enviar = (m) => hijo.stdin.write(`${JSON.stringify({ jsonrpc: '2.0', ...m })}\n`);
    enviar({ id: 1, method: 'initialize', params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'prueba', version: '1' } } });
    enviar({ method: 'notifications/initialized' });
    enviar({ id: 2, method: 'tools/call', params: { name: nombre, arguments: argumentos } });
  });
}

test('real host: the same search as the program\'s, notes through the app, a review base merged', async (t) => {
  const casa = casaDePrueba();
  alAcabar(t, casa.limpiar);
  const fijo = JSON.parse(readFileSync(join(RAIZ, 'pruebas/casos/buscar.json'), 'utf8')).archivos;
  for (const [ruta, texto] of Object.entries(fijo)) {
    mkdirSync(dirname(join(casa.memoria, ruta)), { recursive: true });
    writeFileSync(join(casa.memoria, ruta), texto);
  }
  const puente = new Puente(conectarAlAnfitrion(casa));
  alAcabar(t, () => puente.desconectar());
  const raiz = raizDelPuente(puente, 'memoria');

  const juntas = marcas.juntarResultados(await carpeta.buscar(raiz, 'café, Té'));
  const mcp = await herramientaMCP(casa, 'buscar', { palabras: 'café, Té' });
  assert.ok(juntas.length > 0);
  assert.ok(mcp.content[0].text.endsWith(`\n\n${juntas}`), mcp.content[0].text);

  // A note through the app; the same sentence another day is "repetida";
  // other words are a new note.
  const buzon = join(casa.memoria, 'aprendizajes.md');
  const linea = (fecha, cita) => marcas.lineaDelBuzon({ texto: 'Prefiere el té', cita, deduccion: false }, fecha);
  assert.deepEqual(await carpeta.apuntar(raiz, linea('2025-04-01', 'me encanta'), ''), { ruta: 'aprendizajes.md', linea: linea('2025-04-01', 'me encanta') });
  assert.deepEqual(await carpeta.apuntar(raiz, linea('2025-04-02', 'me encanta'), ''), { ruta: 'aprendizajes.md', repetida: true });
  await carpeta.apuntar(raiz, linea('2025-04-02', 'lo adoro'), '');
  assert.ok(readFileSync(buzon, 'utf8').endsWith(`${linea('2025-04-01', 'me encanta')}\r\n${linea('2025-04-02', 'lo adoro')}\r\n`));

  writeFileSync(join(casa.memoria, 'quien-soy.md'), 'Soy yo.\n');
  // The weekly review hands the inbox over; a note comes in meanwhile; the
  // AI's whole file comes back with that review's base: both stay.
  const { buzon: dado } = await carpeta.revision(raiz);
  await carpeta.apuntar(raiz, linea('2025-04-03', 'entretanto'), '');
  const devuelto = `${dado.crudo.replace(/\r\n/g, '\n').replace('- **2024-12-01** · Odia el té\n', '')}- **2025-04-04** · Resumen de la semana\n`;
  const r = await carpeta.escribirArchivo(raiz, 'aprendizajes.md', devuelto, dado.crudo);
  const final = readFileSync(buzon, 'utf8');
  assert.equal(r.despues, final);
  assert.ok(final.includes(linea('2025-04-03', 'entretanto')), final);
  assert.ok(final.includes('- **2025-04-04** · Resumen de la semana'), final);
  assert.ok(!final.includes('Odia el té'), final);
});
