// The reader of marks in AI answers and its helpers that the program does not
// share (those it shares are in casos.test.mjs).
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { Parser } from 'commonmark';

import { modulo } from './apoyo/pagina.mjs';

const { leerMarcas, lineaDelBuzon, juntarResultados } = await modulo('protocolo/marcas.js');

const recordar = (texto, cita, deduccion, linea = 1) => ({ tipo: 'recordar', texto, cita, deduccion, linea });
const nada = { marcas: [], errores: [], ejemplos: 0, nadas: 0 };

test('one line, one reading', () => {
  const casos = [
    ['behind a quote marker, numbered and bold', '> 1. **kobrel: recordar | Le gusta el té | "me encanta"**',
      { ...nada, marcas: [recordar('Le gusta el té', 'me encanta', false)] }],
    ['upper case keyword, English verb, curly quotes', '*KOBREL : Remember | Works at night | “I never sleep”*',
      { ...nada, marcas: [recordar('Works at night', 'I never sleep', false)] }],
    ['in backticks, quote in italics', '`kobrel: recordar | Usa Linux | _«uso Debian»_`',
      { ...nada, marcas: [recordar('Usa Linux', 'uso Debian', false)] }],
    ['quote in « » holding a straight quote', 'kobrel: recordar | Tiene un perro | «se llama "Toby"»',
      { ...nada, marcas: [recordar('Tiene un perro', 'se llama "Toby"', false)] }],
    ['a final bar with nothing after it: a deduction', 'kobrel: recordar | Prefiere el té |',
      { ...nada, marcas: [recordar('Prefiere el té', null, true)] }],
    ['the sign and a quote: a deduction with its words', 'kobrel: recordar | ⚠️ Es madrugador | "me levanto a las 6"',
      { ...nada, marcas: [recordar('Es madrugador', 'me levanto a las 6', true)] }],
    ['the sign without its selector', 'kobrel: recordar | \u26A0 Es madrugador',
      { ...nada, marcas: [recordar('Es madrugador', null, true)] }],
    ['buscar', '- kobrel: buscar | café, Té', { ...nada, marcas: [{ tipo: 'buscar', palabras: 'café, Té', linea: 1 }] }],
    ['search with a head full stop', 'kobrel: search. | invoices', { ...nada, marcas: [{ tipo: 'buscar', palabras: 'invoices', linea: 1 }] }],
    ['nada and more words', 'kobrel: nada. Hoy no hay nada que apuntar', { ...nada, nadas: 1 }],
    ['nothing', '**kobrel: nothing**', { ...nada, nadas: 1 }],
    ['an ordinary sentence after the keyword', 'Kobrel: es una memoria para tus chats.', nada],
    ['the keyword mid-sentence', 'Te lo dirá kobrel: recordar | x', nada],
    ['example text', 'kobrel: recordar | Lo aprendido, en una frase | "me encanta"', { ...nada, ejemplos: 1 }],
    ['example search', 'kobrel: buscar | two or three words', { ...nada, ejemplos: 1 }],
  ];
  for (const [nombre, respuesta, esperado] of casos) {
    assert.deepEqual(leerMarcas(respuesta), esperado, nombre);
  }
});

test('badly written marks: the sentence, the line and its text', () => {
  const casos = [
    ['kobrel recordar | Le gusta el té', 'Detrás de «kobrel» van dos puntos: kobrel: recordar | …'],
    ['kobrel Buscar facturas', 'Detrás de «kobrel» van dos puntos: kobrel: buscar | …'],
    ['kobrel: recordar que le gusta el té', 'Detrás de «recordar» va una barra: kobrel: recordar | …'],
    ['kobrel: buscar: facturas de marzo', 'Detrás de «buscar» va una barra: kobrel: buscar | …'],
    ['kobrel: apuntar | Le gusta el té', '«apuntar» no es una marca de Kobrel: son recordar, buscar, nada y archivo.'],
    ['kobrel: recordar', 'No dice qué hay que recordar: kobrel: recordar | lo aprendido | "su frase"'],
    ['kobrel: recordar | | "algo"', 'No dice qué hay que recordar: kobrel: recordar | lo aprendido | "su frase"'],
    ['kobrel: recordar | ⚠️ | "algo"', 'No dice qué hay que recordar: kobrel: recordar | lo aprendido | "su frase"'],
    ['kobrel: recordar | Le gusta | el té | "sí"', 'Lleva más trozos de los que toca: lo aprendido y, si la hay, la frase entre comillas. Una barra dentro del texto lo parte.'],
    ['kobrel: recordar | Le gusta el té | me encanta', 'La frase de la persona va entre comillas: | "su frase"'],
    ['kobrel: recordar | Le gusta el té | "  "', 'La frase de la persona va entre comillas: | "su frase"'],
    ['kobrel: recordar | Le gusta el té | "Mi frase literal"', 'La frase es la del ejemplo, no la de la persona.'],
    ['kobrel: buscar', 'Detrás de la barra van solo las palabras que buscar: kobrel: buscar | palabras'],
    ['kobrel: buscar | a | b', 'Detrás de la barra van solo las palabras que buscar: kobrel: buscar | palabras'],
    ['kobrel: archivo | Perfil.md', 'Detrás de la barra va solo el nombre del archivo, en minúsculas y acabado en .md: kobrel: archivo | perfil.md'],
    ['kobrel: archivo | perfil.txt', 'Detrás de la barra va solo el nombre del archivo, en minúsculas y acabado en .md: kobrel: archivo | perfil.md'],
    ['kobrel: archivo | perfil.md\n\nSin bloque', 'Debajo de la marca va el archivo entero en un bloque de código, entre ``` y ```.'],
  ];
  for (const [respuesta, motivo] of casos) {
    const primera = respuesta.split('\n')[0];
    assert.deepEqual(leerMarcas(`Hola.\n  ${primera}  ${respuesta.slice(primera.length)}`),
      { ...nada, errores: [{ linea: 2, texto: primera, motivo }] }, respuesta);
  }
});

test('file marks: the block is the file, read as CommonMark reads it', () => {
  const lector = new Parser();
  const bloques = (texto) => {
    const lista = [];
    const paseo = lector.parse(texto).walker();
    for (let e; (e = paseo.next());) if (e.entering && e.node.type === 'code_block') lista.push(e.node.literal);
    return lista;
  };
  const casos = [
    ['three backticks, blank lines before the block, CRLF',
      'Aquí va:\r\nkobrel: archivo | perfil.md\r\n\r\n```markdown\r\n# Perfil\r\n- **Rol:** diseñadora\r\n```\r\nFin.'],
    ['four backticks holding a three-backtick block',
      'kobrel: archivo | `notas.md`\n````\n# Notas\n```js\nkobrel: recordar | no es una marca\n```\n````\nkobrel: nada'],
    ['tildes, a shorter fence inside, an indented closing fence with spaces after it', 'kobrel: file | a-b.md\n~~~~\ntexto\n~~~\n   ~~~~~   \nkobrel: buscar | x'],
    ['an empty line at the end of the block', 'kobrel: archivo | x.md\n```\nuno\n\n```'],
  ];
  for (const [nombre, respuesta] of casos) {
    const r = leerMarcas(respuesta);
    const archivos = r.marcas.filter((m) => m.tipo === 'archivo');
    assert.equal(archivos.length, 1, nombre);
    assert.equal(archivos[0].contenido, bloques(respuesta.replace(/\r\n/g, '\n'))[0], nombre);
    assert.deepEqual(r.errores, [], nombre);
  }
  // What stands after the block is read again; nothing inside it is.
  const r = leerMarcas(casos[1][1]);
  assert.equal(r.nadas, 1);
  assert.equal(r.marcas.length, 1);
  assert.equal(r.marcas[0].nombre, 'notas.md');
  assert.equal(r.marcas[0].linea, 1);
});

test('an unclosed block: one error, and nothing after it is read', () => {
  const r = leerMarcas('kobrel: recordar | Antes | "sí"\nkobrel: archivo | perfil.md\n````\n# Perfil\n```\nkobrel: recordar | Después | "no"\nkobrel: nada');
  assert.deepEqual(r.marcas, [recordar('Antes', 'sí', false)]);
  assert.deepEqual(r.errores, [{ linea: 2, texto: 'kobrel: archivo | perfil.md', motivo: 'El bloque de código no se cierra: puede que la respuesta se cortara.' }]);
  assert.equal(r.nadas, 0);
});

test('the prompts\' example file is no file', () => {
  for (const dentro of ['(el archivo entero)', ' (the whole file) ', '# Perfil\n\n## Rol\n…\n...', '']) {
    const r = leerMarcas(`kobrel: archivo | perfil.md\n\`\`\`\n${dentro}\n\`\`\``);
    assert.deepEqual(r, { ...nada, ejemplos: 1 }, dentro);
  }
});

test('duplicates: the same mark once, another quote twice', () => {
  const r = leerMarcas([
    'kobrel: recordar | Le gusta el té | "mucho"',
    '**kobrel: recordar | Le gusta el té | "mucho"**',
    'kobrel: recordar | Le gusta el té | "muchísimo"',
    'kobrel: buscar | té', 'kobrel: buscar | té',
  ].join('\n'));
  assert.deepEqual(r.marcas, [
    recordar('Le gusta el té', 'mucho', false, 1),
    recordar('Le gusta el té', 'muchísimo', false, 3),
    { tipo: 'buscar', palabras: 'té', linea: 4 },
  ]);
});

test('the inbox line of a mark read from an answer', () => {
  const [m] = leerMarcas('> 1. **kobrel: recordar | Le gusta el té | "me encanta"**').marcas;
  assert.equal(lineaDelBuzon(m, '2025-03-04'), '- **2025-03-04** · Le gusta el té — *"me encanta"*');
  const [d] = leerMarcas('kobrel: recordar | ⚠️ Odia las reuniones | «dijo "nunca más"»').marcas;
  assert.equal(lineaDelBuzon(d, '2025-03-04'), '- **2025-03-04** · ⚠️ Odia las reuniones — *«dijo "nunca más"»*');
});

test('search results joined', () => {
  assert.equal(juntarResultados([
    { archivo: 'aprendizajes.md', lineas: ['- **2025-01-02** · Le gusta el té', '- **2025-01-01** · Toma café'] },
    { archivo: 'vacio.md', lineas: [] },
    { archivo: 'clientes/acme.md', lineas: ['Té verde'] },
  ]), 'aprendizajes.md:\n- **2025-01-02** · Le gusta el té\n- **2025-01-01** · Toma café\n\nclientes/acme.md:\nTé verde');
  assert.equal(juntarResultados([]), '');
});
