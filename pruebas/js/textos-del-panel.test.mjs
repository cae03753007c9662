// The panel's sentences: tables of records and the text each gives. The
// dates run in Madrid's time zone, across both of its daylight-saving
// changes (a 23-hour and a 25-hour day).
process.env.TZ = 'Europe/Madrid';

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { modulo } from './apoyo/pagina.mjs';

const textos = await modulo('textos.js');
const { errorDe, faltaDeLaCarpeta, faltaUnArchivo, fechaCorta, frase, lineasDeLaCarpeta, loQueNoEncuentra, sinPunto, textoDelFallo, textoDeLosDispositivos, todoListo } = textos;

test('trimmed ends and error sentences', () => {
  for (const [entrada, salida] of [['Falta algo. ', 'Falta algo'], ['nada...\n\t', 'nada'], ['sin punto', 'sin punto'], ['', ''], ['. .', '']]) {
    assert.equal(sinPunto(entrada), salida, JSON.stringify(entrada));
  }
  assert.equal(errorDe({ ruta: 'perfil.md', error: 'tiene un comentario sin cerrar. ' }), 'perfil.md: tiene un comentario sin cerrar.');
  assert.equal(errorDe({ ruta: 'perfil.md', error: 'perfil.md tiene un comentario sin cerrar' }), 'perfil.md tiene un comentario sin cerrar.', 'already named: no prefix');
  assert.equal(errorDe({ ruta: 'clientes/perfil-acme.md', error: 'no se puede leer.' }), 'clientes/perfil-acme.md: no se puede leer.');
});

test('a sentence as shown: capital first word, final period; file names and paths kept', () => {
  for (const [entrada, salida] of [
    ['no he podido guardar perfil.md: no tengo permiso para escribir en tu carpeta. Mira que no esté en solo lectura',
      'No he podido guardar perfil.md: no tengo permiso para escribir en tu carpeta. Mira que no esté en solo lectura.'],
    ['el selector de carpetas ha fallado: no he podido abrir /x: no existe', 'El selector de carpetas ha fallado: no he podido abrir /x: no existe.'],
    ['él no está', 'Él no está.'],
    ['Eso ya no se puede deshacer.', 'Eso ya no se puede deshacer.'],
    ['¿Seguro?', '¿Seguro?'],
    ['perfil.md: tiene un comentario sin cerrar', 'perfil.md: tiene un comentario sin cerrar.'],
    ['aprendizajes-acme.md no se puede leer', 'aprendizajes-acme.md no se puede leer.'],
    ['/home/ana no existe ', '/home/ana no existe.'],
    ['Pulsa «Guardar»', 'Pulsa «Guardar».'],
    ['', ''],
  ]) assert.equal(frase(entrada), salida, entrada);
});

test("a failure's text: Kobrel's sentences as they are, the browser's own messages in Spanish", () => {
  const nombrado = (texto, nombre) => Object.assign(new Error(texto), { name: nombre });
  const DOM = (nombre) => new DOMException('A requested file or directory could not be found at the time an operation was processed.', nombre);
  const ingles = /[A-Za-z]+ (to|the|of|is|not|at|was) /;
  for (const [fallo, esperado] of [
    ['no he podido guardar perfil.md: no existe', 'no he podido guardar perfil.md: no existe'],
    [new Error('Esa paleta no es de Kobrel.'), 'Esa paleta no es de Kobrel.'],
    [nombrado('La app de Kobrel no está instalada.', 'SinApp'), 'La app de Kobrel no está instalada.'],
    [nombrado('perfil.md ya no está en tu carpeta.', 'NotFoundError'), 'perfil.md ya no está en tu carpeta.'],
    [new TypeError('Failed to fetch'), /^Kobrel no ha podido leer uno de sus propios archivos: /],
    [new TypeError('NetworkError when attempting to fetch resource.'), /^Kobrel no ha podido leer uno de sus propios archivos: /],
    [new TypeError("Cannot read properties of undefined (reading 'ruta')"), /^Algo ha fallado dentro de Kobrel: /],
    [new RangeError('Invalid time value'), /^Algo ha fallado dentro de Kobrel: /],
    [DOM('NotFoundError'), /^Kobrel no encuentra ese archivo o esa carpeta: /],
    [DOM('NotAllowedError'), /^El navegador no deja a Kobrel usar tu carpeta: /],
    [DOM('NoModificationAllowedError'), /^El navegador no deja a Kobrel escribir en tu carpeta: /],
    [DOM('QuotaExceededError'), /^No queda sitio para guardar: /],
    [DOM('InvalidStateError'), /^Algo ha fallado dentro de Kobrel: /],
    [undefined, /^Algo ha fallado dentro de Kobrel: /],
  ]) {
    const texto = textoDelFallo(fallo);
    if (typeof esperado === 'string') assert.equal(texto, esperado);
    else {
      assert.match(texto, esperado, String(fallo));
      assert.doesNotMatch(texto, ingles, String(fallo));
      assert.equal(frase(texto), texto, 'already one sentence');
    }
  }
  assert.equal(faltaUnArchivo('aspecto.json'),
    'Kobrel no ha podido leer aspecto.json, uno de sus propios archivos: vuelve a abrir el panel y, si sigue igual, vuelve a instalar Kobrel.');
});

const P = (extra) => ({ ruta: 'perfil.md', palabras: 120, sinRellenar: false, ...extra });
const Q = (extra) => ({ ruta: 'quien-soy.md', sinRellenar: false, ...extra });
const A = (extra) => ({ ruta: 'aprendizajes.md', entradas: 7, ...extra });
const BIEN_P = ['perfil.md: 120' + ' palabras. Es lo que va a cada chat nuevo.', 'bien'];
const BIEN_A = (n, s) => ['aprendizajes.md: ' + n + s + '. Ahí apunta Kobrel.', 'bien'];
const BIEN_Q = ['quien-soy.md' + ': no sale de tu carpeta, salvo en la revisión semanal.', 'bien'];

test('the folder lines, in their order', () => {
  const casos = [
    ['all three', { perfil: P(), quienSoy: Q(), aprendizajes: A() }, [BIEN_P, BIEN_A(7, ' entradas'), BIEN_Q]],
    ['one entry, singular', { perfil: P(), quienSoy: Q(), aprendizajes: A({ entradas: 1 }) }, [BIEN_P, BIEN_A(1, ' entrada'), BIEN_Q]],
    ['no entry, plural', { perfil: P(), quienSoy: Q(), aprendizajes: A({ entradas: 0 }) }, [BIEN_P, BIEN_A(0, ' entradas'), BIEN_Q]],
    ['nothing', { perfil: null, quienSoy: null, aprendizajes: null }, [['No hay perfil.md, y sin él Kobrel no se pone en marcha.', 'mal'], ['Falta aprendizajes.md: Kobrel no tiene dónde apuntar lo que aprenda.', 'mal'], ['Falta quien-soy.md.', 'mal']]],
    ['an ambiguous profile gives only its ambiguity line', { perfil: { ambiguo: ['a/perfil.md', 'b/PERFIL.md'] }, quienSoy: Q(), aprendizajes: A() },
      [['Hay varios ' + 'perfil.md' + ' (' + 'a/perfil.md, b/PERFIL.md' + ') y ninguno en la raíz: Kobrel no sabe cuál usar.', 'mal'], BIEN_A(7, ' entradas'), BIEN_Q]],
    ['ambiguities come first', { perfil: P(), quienSoy: { ambiguo: ['x/quien-soy.md', 'y/quien-soy.md'] }, aprendizajes: { ambiguo: ['x/aprendizajes.md', 'y/aprendizajes.md'] } },
      [['Hay varios ' + 'quien-soy.md' + ' (' + 'x/quien-soy.md, y/quien-soy.md' + ') y ninguno en la raíz: Kobrel no sabe cuál usar.', 'mal'],
        ['Hay varios ' + 'aprendizajes.md' + ' (' + 'x/aprendizajes.md, y/aprendizajes.md' + ') y ninguno en la raíz: Kobrel no sabe cuál usar.', 'mal'], BIEN_P]],
    ['errors and an empty profile', { perfil: P({ sinRellenar: true }), quienSoy: Q({ error: 'no se puede leer. ' }), aprendizajes: A({ error: 'aprendizajes.md no es UTF-8' }) },
      [['perfil.md' + ' está sin rellenar, y sin perfil Kobrel no se pone en marcha. Rellénalo a mano, o con una entrevista: en ChatGPT, Claude, Gemini, Grok o DeepSeek, botón «K», «Escribir mi perfil».', 'mal'], ['aprendizajes.md no es UTF-8.' + ' Mientras no se pueda leer, Kobrel no puede apuntar en él.', 'mal'], ['quien-soy.md: no se puede leer.', 'mal']]],
    ['a profile error wins over its emptiness', { perfil: P({ sinRellenar: true, error: 'tiene un comentario sin cerrar' }), quienSoy: Q(), aprendizajes: A() },
      [['perfil.md: tiene un comentario sin cerrar.', 'mal'], BIEN_A(7, ' entradas'), BIEN_Q]],
  ];
  for (const [nombre, contenido, esperado] of casos) {
    assert.deepEqual(lineasDeLaCarpeta(contenido).map((l) => [l.texto, l.clase]), esperado, nombre);
  }
  // With no extension there is no «K» button: the profile is filled in here.
  assert.deepEqual(lineasDeLaCarpeta({ perfil: P({ sinRellenar: true }), quienSoy: Q(), aprendizajes: A() }, { conExtension: false })[0],
    { texto: 'perfil.md' + ' está sin rellenar, y sin perfil Kobrel no se pone en marcha. Rellénalo aquí, en «Tus archivos».', clase: 'mal' });
});

test('what a site does not find, the devices line, the missing folder', () => {
  for (const [lista, texto] of [
    ['caja', 'no encuentra ' + 'la caja de texto'],
    ['respuestas', 'no encuentra ' + 'las respuestas'],
    ['caja,respuestas', 'no encuentra ' + 'la caja de texto' + ' ni ' + 'las respuestas'],
    [['caja', 'boton'], 'no encuentra ' + 'la caja de texto' + ' ni ' + 'boton'],
  ]) assert.equal(loQueNoEncuentra(lista), texto, String(lista));

  const activa = { sincronizacion: { activa: true }, resumen: 'Sincronizado hace un momento.\nDos dispositivos.' };
  for (const [nombre, respuesta, fallo, esperado] of [
    ['an app that does not know it', null, new Error('el puente no sabe hacer «dispositivos»'), null],
    ['another failure', null, new Error('esta app todavía no sincroniza. '), { texto: 'Kobrel no ha podido preguntarle a la app cómo va la sincronización: ' + 'esta app todavía no sincroniza' + '. Lo puedes ver en la ventana de la app, con el botón de aquí abajo.', clase: 'mal' }],
    ['syncing: the summary as it is', activa, null, { texto: activa.resumen, clase: '' }],
    ['not syncing, with the maker\'s store', { sincronizacion: { activa: false }, resumen: 'x', almacenDeSiempre: true }, null, { texto: 'Este dispositivo no sincroniza. Con «Tus dispositivos», tu carpeta puede estar igual en todos tus ordenadores, cifrada, en el almacén de Torvanek, en la Unión Europea, o en otro.', clase: '' }],
    // A build without a store of its own offers none.
    ['not syncing, no store of its own', { sincronizacion: { activa: false }, resumen: 'x' }, null, { texto: 'Este dispositivo no sincroniza. Con «Tus dispositivos», tu carpeta puede estar igual en todos tus ordenadores, cifrada, en el almacén que elijas: uno compatible con S3 o una carpeta compartida. Esta compilación de Kobrel no tiene un almacén propio.', clase: '' }],
    ['no reply', null, null, { texto: 'Este dispositivo no sincroniza. Con «Tus dispositivos», tu carpeta puede estar igual en todos tus ordenadores, cifrada, en el almacén que elijas: uno compatible con S3 o una carpeta compartida. Esta compilación de Kobrel no tiene un almacén propio.', clase: '' }],
  ]) assert.deepEqual(textoDeLosDispositivos(respuesta, fallo), esperado, nombre);

  for (const [falta, texto] of [['app', 'Para abrir tu carpeta, Kobrel necesita su app, y no la encuentra en este ordenador: descárgala, ábrela y vuelve a abrir el archivo.'], ['carpeta', 'Kobrel no encuentra tu carpeta: todavía no la has elegido, o ya no está donde estaba. Elígela en «Tu carpeta».'],
    ['permiso', 'Kobrel necesita que le des permiso otra vez para tu carpeta: «Dar permiso», arriba.'], ['otra', 'Kobrel no puede abrir tu carpeta ahora: mira «Tu carpeta».'], ['toString', 'Kobrel no puede abrir tu carpeta ahora: mira «Tu carpeta».']]) {
    assert.equal(faltaDeLaCarpeta(falta), texto, falta);
  }
});

test('short dates in Madrid across the daylight-saving changes', () => {
  assert.equal(new Date('2026-07-01T12:00:00Z').getTimezoneOffset(), -120, 'the zone is Madrid\'s');
  for (const [instante, ahora, texto] of [
    ['2026-03-28T23:59:00+01:00', '2026-03-29T00:01:00+01:00', 'ayer a las ' + '23:59'],
    ['2026-03-29T00:05:00+01:00', '2026-03-29T23:50:00+02:00', 'hoy a las ' + '00:05'],
    // 29 March has 23 hours: its midnight and the next are 23 h apart.
    ['2026-03-29T10:00:00+02:00', '2026-03-30T09:00:00+02:00', 'ayer a las ' + '10:00'],
    ['2026-03-28T10:30:00+01:00', '2026-03-30T09:00:00+02:00', 'el 28 de marzo'],
    // 25 October has 25 hours.
    ['2026-10-25T08:00:00+01:00', '2026-10-26T00:30:00+01:00', 'ayer a las ' + '08:00'],
    ['2026-10-24T23:00:00+02:00', '2026-10-26T00:30:00+01:00', 'el 24 de octubre'],
    ['2026-10-12T10:30:00+02:00', '2026-10-27T12:00:00+01:00', 'el 12 de octubre'],
    ['2026-12-31T09:00:00+01:00', '2027-01-01T09:00:00+01:00', 'ayer a las ' + '09:00'],
    ['2026-10-28T10:00:00+01:00', '2026-10-27T12:00:00+01:00', 'el 28 de octubre'],
  ]) assert.equal(fechaCorta(instante, Date.parse(ahora)), texto, `${instante} visto ${ahora}`);
});

const programa = (clave, nombre, extra) => ({ clave, nombre, instalado: true, conectado: false, alDia: true, problema: '', ...extra });
const filas = (c) => c.lineas.map((l) => [l.bien, l.texto, l.clase, l.accion]);

test('the checklist: lines in order, actions, the title', () => {
  assert.deepEqual(todoListo({}), { todo: true, titulo: 'Todo listo', lineas: [], papelera: null }, 'no part given');

  const ahora = Date.parse('2026-03-29T00:01:00+01:00');
  const programas = [
    programa('claude-code', 'Claude Code', { conectado: true }),
    programa('codex', 'Codex', { conectado: true, alDia: false }),
    programa('cursor', 'Cursor'),
    programa('claude-desktop', 'Claude Desktop', { conectado: true }),
    programa('cowork', 'Cowork', { problema: 'falta Claude Desktop. ' }),
    programa('otro', 'Otro', { problema: 'no se puede leer su configuración.' }),
    programa('nada', 'Nada', { instalado: false }),
  ];
  const c = todoListo({
    contenido: { perfil: P(), quienSoy: Q(), aprendizajes: A({ entradas: 1 }) },
    programas: { programas },
    dispositivos: { sincronizacion: { activa: true, otraCarpeta: false, ultima: { bien: false } } },
    listo: { perfilEnUnChat: { web: 'ChatGPT', cuando: '2026-03-28T23:59:00+01:00' }, preferencias: null, obsidian: { instalado: true, apuntada: false } },
  }, ahora);
  const dispositivos = { etiqueta: 'Abrir «Tus dispositivos»', que: 'dispositivos' };
  assert.deepEqual(filas(c), [
    [true, 'Tu carpeta tiene tu perfil, quién eres y lo apuntado: ' + '1' + ' entrada' + '.', 'bien', null],
    [true, 'Claude Code' + ', conectado.', 'bien', null],
    [false, 'Codex' + ', conectado con lo de una versión anterior de Kobrel.', '', { etiqueta: 'Poner al día', que: 'programa', programa: 'codex' }],
    [false, 'Cursor' + ', sin conectar.', '', { etiqueta: 'Conectar', que: 'programa', programa: 'cursor' }],
    [true, 'Claude Desktop' + ', conectado.', 'bien', null],
    [false, 'Otro: no se puede leer su configuración.', 'mal', null],
    [false, 'La sincronización no va bien: lo dice «Tus dispositivos».', 'mal', dispositivos],
    [true, 'Tu perfil entró en un chat' + ' de ' + 'ChatGPT ' + 'ayer a las ' + '23:59.', 'bien', null],
    [false, 'Falta el párrafo de Claude Desktop en tu cuenta de Claude, para que empiece por Kobrel: Kobrel lo deja escrito y tú lo guardas.', '', { etiqueta: 'Ponerlo', que: 'preferencias' }],
    [false, 'Obsidian no tiene tu carpeta de Kobrel: en Obsidian, «Abrir carpeta como bóveda».', '', null],
  ]);
  assert.equal(c.todo, false);
  assert.equal(c.titulo, 'Lo que falta');

  // Sync and the other lines, one at a time.
  const sync = (s) => filas(todoListo({ dispositivos: { sincronizacion: s } }))[0].slice(0, 3);
  assert.deepEqual(sync({ activa: true, otraCarpeta: false }), [true, 'Tu memoria se sincroniza, cifrada.', 'bien']);
  assert.deepEqual(sync({ activa: true, otraCarpeta: false, ultima: { bien: true } }), [true, 'Tu memoria se sincroniza, cifrada.', 'bien']);
  for (const s of [{ activa: true, otraCarpeta: true }, { activa: true, mudada: '2026-03-01T10:00:00Z' }]) assert.equal(sync(s)[2], 'mal');
  assert.deepEqual(sync({ activa: false }), [false, 'Este ordenador no sincroniza tu memoria: si pierdes este ordenador, la pierdes.', '']);
  assert.deepEqual(filas(todoListo({ dispositivos: {} }))[0][3], dispositivos, 'a reply without a status: not syncing');

  const listo = (l, p = []) => filas(todoListo({ listo: l, programas: p })).map((f) => f.slice(0, 3));
  assert.deepEqual(listo({}), [[false, 'Tu perfil todavía no ha entrado en ningún chat: abre uno nuevo en tu IA, y Kobrel lo pone solo.', '']]);
  const conDesktop = [programa('claude-desktop', 'Claude Desktop', { conectado: true })];
  assert.deepEqual(listo({ perfilEnUnChat: { cuando: '2026-10-12T10:30:00+02:00' }, preferencias: '2026-10-13T10:00:00Z' }, conDesktop).slice(1), [
    [true, 'Tu perfil entró en un chat' + ' el 12 de octubre.', 'bien'],
    [true, 'El párrafo de Claude Desktop está en tu cuenta de Claude.', 'bien'],
  ]);
  assert.deepEqual(listo({ obsidian: { instalado: true, problema: 'su configuración no se puede leer. ' } })[1],
    [false, 'Obsidian: ' + 'su configuración no se puede leer' + '. Para abrir tu carpeta de Kobrel en Obsidian, elige «Abrir carpeta como bóveda» en Obsidian.', 'mal']);
  assert.deepEqual(listo({ obsidian: { instalado: true, apuntada: true } })[1], [true, 'Obsidian abre tu carpeta de Kobrel.', 'bien']);
  assert.equal(listo({ obsidian: { instalado: false, problema: 'x' } }).length, 1, 'Obsidian not installed: no line');
  assert.deepEqual(listo({}, [programa('claude-desktop', 'Claude Desktop')]).map((f) => f[1]),
    ['Claude Desktop' + ', sin conectar.', 'Tu perfil todavía no ha entrado en ningún chat: abre uno nuevo en tu IA, y Kobrel lo pone solo.'], 'Claude Desktop not connected: no paragraph line');
  // With no extension nothing tells of a chat or of the paragraph in the
  // account: neither line is there to stay missing.
  const sinExtension = todoListo({ listo: { obsidian: { instalado: true, apuntada: true } }, programas: conDesktop, conExtension: false });
  assert.deepEqual(filas(sinExtension).map((f) => f[1]), ['Claude Desktop' + ', conectado.', 'Obsidian abre tu carpeta de Kobrel.']);
  assert.equal(sinExtension.todo, true);
  assert.deepEqual(filas(todoListo({ contenido: { perfil: P({ sinRellenar: true }), quienSoy: Q(), aprendizajes: A() } }))[0].slice(0, 3),
    [false, 'A tu carpeta le falta algo: lo dice «Tu carpeta», en «Tu memoria».', 'mal']);
});

test('the old memory box: a git repository, everything standing, something missing', () => {
  const memoria = (extra) => ({ listo: { perfilEnUnChat: { cuando: Date.parse('2026-05-01T10:00:00Z') }, memoria: { existe: true, papelera: false, git: false, nombre: 'memoria-vieja', ...extra } } });
  assert.deepEqual(todoListo(memoria({ git: true })).papelera, { texto: 'Tu memoria anterior, ' + 'memoria-vieja' + ', está copiada en tu carpeta de Kobrel. Es un repositorio de git, y su historial no se ha copiado: si ya no la quieres, bórrala tú.', boton: null });
  assert.deepEqual(todoListo(memoria()).papelera, {
    texto: 'Tu memoria anterior, ' + 'memoria-vieja' + ', está copiada en tu carpeta de Kobrel, y ya no hace falta.',
    boton: 'Mandar ' + 'memoria-vieja' + ' a la papelera',
  });
  const sinChat = memoria();
  sinChat.listo.perfilEnUnChat = null;
  assert.deepEqual(todoListo(sinChat).papelera, { texto: 'Tu memoria anterior, ' + 'memoria-vieja' + ', está copiada en tu carpeta de Kobrel. Cuando lo demás esté listo, podrás mandarla a la papelera desde aquí.', boton: null });
  assert.equal(todoListo(memoria({ papelera: true })).papelera, null, 'already in the Trash');
  assert.equal(todoListo(memoria({ existe: false })).papelera, null);
});
