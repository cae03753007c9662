// The app window script's pure parts (served path and type, the call that
// hands a text to the page, lines in and out), loaded as osascript would
// read the file but without calling `run`.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const vm = require('node:vm');
const { spawnSync } = require('node:child_process');

const web = fs.readFileSync(path.join(__dirname, '..', '..', 'ventanas', 'guiones', 'web.js'), 'utf8');
const CONFIG = 'var CONFIG = {"alto":700,"ancho":1000,"carpeta":"/c","depurar":false,"fondo":"#101010",' +
  '"pagina":"index.html","titulo":"Kobrel \\u003c\\u2028"};\n';
const W = vm.createContext({});
vm.runInContext(CONFIG + web, W);

test('node acepta web.js detrás de su configuración', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kobrel-web-'));
  try {
    fs.writeFileSync(path.join(dir, 'web.js'), CONFIG + web);
    const r = spawnSync(process.execPath, ['--check', path.join(dir, 'web.js')]);
    assert.strictEqual(r.status, 0, String(r.stderr));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('tipos por la extensión en minúsculas', () => {
  const casos = [
    ['/A.JSON', 'application/json'],
    ['/index.html', 'text/html'],
    ['/x/app.js', 'text/javascript'],
    ['/a.css', 'text/css'],
    ['/k.SVG', 'image/svg+xml'],
    ['/f.ttf', 'font/ttf'],
    ['/n.md', 'text/markdown'],
    ['/a b.txt', 'text/plain'],
    ['/q.png', 'image/png'],
    ['/LEEME', 'application/octet-stream'],
    ['/x.d/LEEME', 'application/octet-stream'],
    ['/a.gz', 'application/octet-stream'],
    ['/', 'application/octet-stream'],
  ];
  for (const [ruta, tipo] of casos) assert.strictEqual(W.tipoDeRuta(ruta), tipo + '; charset=utf-8', ruta);
});

test('rutas pedidas: escapes decodificados, ".." en cualquier sitio da "/"', () => {
  const casos = [
    ['', '/'],
    ['/', '/'],
    ['/a%20b.txt', '/a b.txt'],
    ['/x/../y', '/'],
    ['/a..b', '/'],
    ['/%2e%2e/secreto', '/'],
    ['/%zz', '/'],
    ['/dentro/p%C3%A1gina.html', '/dentro/página.html'],
  ];
  for (const [camino, ruta] of casos) assert.strictEqual(W.rutaPedida(camino), ruta, camino);

  const archivos = { '/c/a b.txt': 'hola', '/c/a..b': 'no' };
  const leer = (r) => (Object.prototype.hasOwnProperty.call(archivos, r) ? archivos[r] : null);
  const plano = (x) => JSON.parse(JSON.stringify(x));
  assert.deepStrictEqual(plano(W.responder('/c', '/a%20b.txt', leer)),
    { estado: 200, tipo: 'text/plain; charset=utf-8', cuerpo: 'hola' });
  assert.deepStrictEqual(plano(W.responder('/c', '/a..b', leer)),
    { estado: 404, tipo: 'application/octet-stream; charset=utf-8', cuerpo: null });
  assert.deepStrictEqual(plano(W.responder('/c', '/falta.JSON', leer)),
    { estado: 404, tipo: 'application/json; charset=utf-8', cuerpo: null });
  assert.strictEqual(W.responder('/c', '/', () => 'carpeta').estado, 404);
});

test('la llamada a kobrelRecibir lleva el texto como literal, sin pegarlo', () => {
  const textos = ['{"a":1}', 'é\u2028<😀"\\', "');alert(1);('", '</script>', '\u2029\n\r\t', ''];
  for (const t of textos) {
    const llamada = W.llamadaDeRecibir(t);
    assert.ok(!/[\u2028\u2029]/.test(llamada), JSON.stringify(t));
    let recibido = null;
    vm.runInNewContext(llamada, { kobrelRecibir: (x) => { recibido = x; } });
    assert.strictEqual(recibido, t);
  }
});

test('cada línea del programa por separado; una mala no retiene las demás', () => {
  const hechos = [];
  const acciones = {
    enviar: (j) => hechos.push(['enviar', j]),
    copiar: (t) => hechos.push(['copiar', t]),
    delante: () => hechos.push(['delante']),
    cerrar: () => hechos.push(['cerrar']),
  };
  const c1 = W.cortarLineas('', '{"json":"{}","tipo":"enviar"}\n{roto\n\n{"tipo":"del');
  assert.strictEqual(c1.resto, '{"tipo":"del');
  const c2 = W.cortarLineas(c1.resto, 'ante"}\n{"texto":"x","tipo":"copiar"}\n{"tipo":"otro"}\nnull\n{"tipo":"cerrar"}\n');
  W.leerLineas(c1.lineas.concat(c2.lineas), (m) => W.atenderLinea(m, acciones));
  assert.deepStrictEqual(hechos, [['enviar', '{}'], ['delante'], ['copiar', 'x'], ['cerrar']]);

  assert.ok(W.esDeLaCasa('kobrel://local/index.html'));
  assert.ok(!W.esDeLaCasa('kobrel://localotro/index.html'));
  assert.ok(!W.esDeLaCasa('https://ejemplo.org/kobrel://local/'));
  assert.ok(!W.esDeLaCasa(undefined));
});

// The app window and the page windows read the program's lines the same way:
// a handler's failure is thrown (the scripting host reports it on standard
// error) only after every other line of the chunk has been handled.
test('un fallo al atender una línea se avisa, en web.js y en pagina.js, sin perder las demás', () => {
  const pagina = fs.readFileSync(path.join(__dirname, '..', '..', 'ventanas', 'guiones', 'pagina.js'), 'utf8');
  const P = vm.createContext({});
  vm.runInContext('var ASPECTO = {"colores":{},"letras":[]};\n' + pagina, P);
  for (const [nombre, G] of [['web.js', W], ['pagina.js', P]]) {
    const c = G.cortarLineas('{"n":0}\n{ma', 'l\n{"n":1}\n\n{"n":2}\n{"n":3}\n{"n":4');
    assert.strictEqual(c.resto, '{"n":4', nombre);
    const vistos = [];
    const lanzar = () => G.leerLineas(c.lineas, (m) => {
      vistos.push(m.n);
      if (m.n === 1) throw new Error('falla la uno');
      if (m.n === 2) throw new Error('falla la dos');
    });
    assert.throws(lanzar, /falla la uno/, nombre);
    assert.deepStrictEqual(vistos, [0, 1, 2, 3], nombre);
    assert.doesNotThrow(() => G.leerLineas(['{"n":5}', 'null'], () => {}), nombre);
  }
  assert.strictEqual(String(W.leerLineas), String(P.leerLineas));
  assert.strictEqual(String(W.cortarLineas), String(P.cortarLineas));
});
