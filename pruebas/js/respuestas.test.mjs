// Answers: blocks joined, what to hide, the notes, files a chat may return,
// today and the weekly review's due date.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { Parser } from 'commonmark';

import { modulo, RAIZ } from './apoyo/pagina.mjs';

const r = await modulo('respuestas.js');

const texto = (t) => ({ texto: t });
const codigo = (t) => ({ texto: t, codigo: true });

test('what is hidden and what is said instead', () => {
  const marca = 'kobrel: recordar | Prefiere té | "me encanta el té"';
  const casos = [
    ['a mark alone in the answer is not hidden; its note once saved', [texto(marca)], [{}], [], { 0: 'Kobrel ha apuntado: Prefiere té.' }],
    ['a deduction alone, still open', [texto('kobrel: recordar | Madruga mucho...')], undefined, [], { 0: 'La IA ha pedido apuntar, como deducción: Madruga mucho.' }],
    ['text, then a paragraph with only the mark', [texto('Aquí va la respuesta.'), texto(`\n${marca}\n`)], [{}], [1], {}],
    ['text and the mark in one paragraph', [texto(`Aquí va la respuesta.\n${marca}`)], [{}], [], {}],
    ['nada beside text is hidden', [texto('Hola.'), texto('**kobrel: nada**')], [], [1], {}],
    ['nada alone is a note', [texto('kobrel: nada')], [], [], { 0: 'Kobrel: nada que apuntar.' }],
    ['an example repeated beside a mark', [texto('kobrel: recordar | lo aprendido, en una frase\nkobrel: buscar | té')], [{ espera: true }], [], { 0: 'Kobrel no ha podido buscar «té» en tu carpeta.' }],
    ['a badly written mark is never hidden', [texto('Hola.'), texto('kobrel recordar | x')], [], [], {}],
    ['the file after a file mark is never hidden', [texto('kobrel: archivo | perfil.md'), codigo('# Perfil\nYo\n')], [{ igual: true }], [0], {}],
    ['a code block that only holds a mark is hidden beside text', [texto('Mira:'), codigo('kobrel: nada')], [], [1], {}],
    ['blank blocks do not count', [texto(marca), texto('  \n')], [{ error: 'x' }], [], { 0: 'Kobrel no ha podido apuntar: Prefiere té.' }],
  ];
  for (const [nombre, bloques, hechos, ocultar, notas] of casos) {
    const l = r.leerRespuesta(bloques, hechos);
    assert.deepEqual([l.ocultar, l.notas], [ocultar, notas], nombre);
  }
});

test('notes: the order of what happened', () => {
  const rec = { tipo: 'recordar', texto: 'Prefiere té. ', deduccion: false };
  const bus = { tipo: 'buscar', palabras: 'café' };
  const arc = { tipo: 'archivo', nombre: 'perfil.md' };
  const casos = [
    [rec, { espera: true, error: 'x' }, 'Kobrel lo apuntará en cuanto pueda: Prefiere té.'],
    [rec, { error: 'x', repetida: true }, 'Kobrel no ha podido apuntar: Prefiere té.'],
    [rec, { repetida: true }, 'Ya estaba apuntado: Prefiere té.'],
    [{ ...rec, deduccion: true }, {}, 'Kobrel ha apuntado, como deducción: Prefiere té.'],
    [bus, undefined, 'La IA ha pedido buscar «café» en tu carpeta.'],
    [bus, { error: 'x' }, 'Kobrel no ha podido buscar «café» en tu carpeta.'],
    [bus, {}, 'Kobrel ha buscado «café» en tu carpeta.'],
    [arc, undefined, 'La IA ha devuelto perfil.md.'],
    [arc, { espera: true, ignorado: true }, 'Kobrel guardará perfil.md en cuanto pueda.'],
    [arc, { error: 'x', ignorado: true }, 'Kobrel no ha podido guardar perfil.md.'],
    [arc, { ignorado: true }, 'Kobrel no guarda perfil.md: este chat no lo ha pedido.'],
    [arc, { igual: true }, 'perfil.md ya estaba así.'],
    [arc, {}, 'Kobrel ha guardado perfil.md.'],
  ];
  for (const [marca, hecho, esperado] of casos) assert.equal(r.nota(marca, hecho), esperado);
});

test('code blocks are joined with fences CommonMark reads back to the same block', () => {
  const lector = new Parser();
  const casos = ['uno\n', 'con ```\n```js\nx\n```\n', '  ````\nmás\n', ' ` ``` no empieza\n', '``````\n', '\n'];
  for (const c of casos) {
    const l = r.leerRespuesta([texto('kobrel: archivo | perfil.md'), codigo(c)]);
    // An empty block is the prompts' example of a file, not a file.
    assert.deepEqual(l.marcas.map((m) => m.contenido), c === '\n' ? [] : [c], JSON.stringify(c));
    const dentro = c.replace(/\n$/, '').split('\n');
    const v = r.valla(dentro);
    const doc = lector.parse(`${v}\n${dentro.join('\n')}\n${v}\n`);
    assert.equal(doc.firstChild.type, 'code_block');
    assert.equal(doc.firstChild.literal, `${dentro.join('\n')}\n`, JSON.stringify(c));
  }
  assert.equal(r.valla(['````']), '`````');
});

test('signatures and closing lines of the prompt texts', () => {
  const instrucciones = readFileSync(join(RAIZ, 'protocolo/instrucciones.es.md'), 'utf8');
  const f = r.firma(instrucciones);
  assert.ok(f.length > 10 && !f.includes('{{') && !f.includes('<!--'), f);
  assert.ok(r.cierre(instrucciones).length > 0);
  assert.equal(r.firma('<!-- x -->\n\n  Hola,   {{nombre}} y más\n'), 'Hola,');
  assert.equal(r.cierre('a\n  Cierre   final \n---\n'), 'Cierre final');
  assert.equal(r.cierre('a\n---\nb\n\n---\nc'), 'b');
  assert.equal(r.cierre('a\nb\n'), 'b');
  assert.equal(r.cierre('<!-- c -->\n---\n'), '');
});

test('the files a chat may return', () => {
  const firmas = { entrevista: 'Esto lo añade Kobrel, entrevista', consolidacionCliente: 'Esto lo añade Kobrel. Toca la revisión del cliente', consolidacion: '' };
  const cliente = ['  Esto  lo añade Kobrel.\nToca la revisión   del cliente acme'];
  assert.deepEqual([...r.permitidos(cliente, firmas, 'acme')], ['perfil-acme.md', 'aprendizajes-acme.md']);
  assert.deepEqual([...r.permitidos(cliente, firmas)], []);
  assert.deepEqual([...r.permitidos(['Hola', 'Esto lo añade Kobrel, entrevista corta'], firmas)], ['perfil.md']);
  assert.deepEqual([...r.permitidos(['cualquier cosa'], firmas)], []);
  assert.deepEqual(r.archivosDe('consolidacion'), ['perfil.md', 'quien-soy.md', 'aprendizajes.md']);
});

test('today is local; the review is due after 7 days', () => {
  assert.equal(r.hoy(new Date(2025, 0, 5, 23, 59)), '2025-01-05');
  assert.equal(r.hoy(new Date(2025, 11, 31, 0, 0)), '2025-12-31');
  assert.equal(r.laMasVieja(['- **2025-03-01** · a', '- **2025-02-30** · mala', 'x **2025-01-15** y **2024-01-01**', 'nada']), '2025-01-15');
  assert.equal(r.laMasVieja([]), null);
  const hoy = '2025-03-10';
  const casos = [
    ['2025-03-04', {}, false],
    ['2025-03-03', {}, true],
    ['2025-03-03', { hecha: '2025-03-04' }, false],
    ['2025-03-03', { hecha: '2025-03-03' }, true],
    ['2025-03-03', { aplazada: hoy }, false],
    ['2025-03-03', { aplazada: '2025-03-09' }, true],
    ['2025-03-03', { avisada: hoy }, false],
    [null, {}, false],
    ['0000-01-01', {}, true],
  ];
  for (const [vieja, dias, toca] of casos) assert.equal(r.tocaRevision(vieja, { hoy, ...dias }), toca, JSON.stringify([vieja, dias]));
});
