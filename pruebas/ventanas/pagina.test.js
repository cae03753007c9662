// The page script's pure parts, loaded as osascript would read the file but
// without calling `run`; and every script the program holds through node's
// syntax check.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const vm = require('node:vm');
const { spawnSync } = require('node:child_process');

const guiones = path.join(__dirname, '..', '..', 'ventanas', 'guiones');
const pagina = fs.readFileSync(path.join(guiones, 'pagina.js'), 'utf8');
const ASPECTO = 'var ASPECTO = {"colores":{"papel":"#101010"},"letras":[]};\n';

function cargar(prefijo) {
  const ctx = vm.createContext({});
  vm.runInContext(prefijo + pagina, ctx);
  return ctx;
}
// Values of the script's realm as plain ones of this realm.
const plano = (x) => JSON.parse(JSON.stringify(x));
const P = cargar(ASPECTO + 'var TITULO = "Prueba";\n');

// Labels one line of 17 points; buttons as wide as 8 points a letter.
const medir = () => 17;
const ajustar = (t) => 8 * t.length;

test('cajas, palabras y filas de botones con sus medidas', () => {
  const casos = [
    [{ tipo: 'caja' }, 24, 42],
    [{ tipo: 'caja', lineas: 3 }, 64, 82],
    [{ tipo: 'caja', soloLeer: true, lineas: 1 }, 55, 73],
    [{ tipo: 'caja', soloLeer: true, lineas: 5 }, 89, 107],
  ];
  for (const [el, alto, marco] of casos) {
    const m = P.medidaDeCaja(el);
    assert.deepStrictEqual([m.alto, m.marco, m.avance], [alto, marco, alto + 30], JSON.stringify(el));
  }

  const palabras = Array.from({ length: 12 }, (_, i) => 'p' + (i + 1));
  const celdas = P.celdasDePalabras(palabras);
  assert.deepStrictEqual(new Set(celdas.map((c) => c.y)).size, 4);
  assert.strictEqual(celdas[0].texto, '1.  p1');
  assert.strictEqual(celdas[9].texto, '10. p10');
  assert.strictEqual(celdas[11].texto, '12. p12');
  assert.deepStrictEqual(celdas.slice(0, 4).map((c) => [Math.round(c.x), c.y]), [[44, 10], [221, 10], [399, 10], [44, 36]]);

  // Two buttons of 200 end at 436; a third of 150 would end at 594, past
  // 588, and starts a row 42 lower.
  const fila = P.filaDeBotones([172, 172, 122, 10], 100);
  assert.deepStrictEqual(
    fila.sitios.map((s) => [s.x, s.y, s.ancho, s.alto]),
    [[28, 100, 200, 34], [236, 100, 200, 34], [28, 142, 150, 34], [186, 142, 110, 34]],
  );
  assert.strictEqual(fila.fin, 192);
  const ancha = P.filaDeBotones([600], 24);
  assert.deepStrictEqual([ancha.sitios[0].x, ancha.sitios[0].y], [28, 24]);
});

test('una página: espejo en orden, órdenes y pulsaciones', () => {
  const m = {
    tipo: 'pagina',
    titulo: 'Uno',
    elementos: [
      { tipo: 'titulo', texto: 'Hola' },
      { tipo: 'texto', texto: 'Resumen', resumen: true },
      { tipo: 'paso', texto: 'Copiar', estado: 'hecho' },
      { tipo: 'paso', texto: 'Subir' },
      { tipo: 'casilla', id: 'otro', texto: 'Otro almacén' },
      { tipo: 'qr', png: 'x' },
      { tipo: 'palabras', palabras: ['a', 'b'] },
      { tipo: 'caja', id: 'dir', texto: 'https://' },
      { tipo: 'desconocido' },
      { tipo: 'botones', botones: [{ id: 'seguir', texto: 'Seguir' }, { id: 'volver', texto: 'Volver' }] },
    ],
  };
  const p = P.disponer(m, medir, ajustar);
  const e = plano(P.espejo(p, P.tituloDeVentana('Prueba', m.titulo)));
  assert.deepStrictEqual(Object.keys(e), ['titulo', 'textos', 'palabras', 'resumen', 'botones', 'cajas', 'casillas', 'ocupada']);
  assert.strictEqual(e.titulo, 'Kobrel \u00b7 Uno');
  assert.deepStrictEqual(e.textos, ['Hola', 'Resumen', '\u2713  Copiar', '\u00b7  Subir', '[ ] Otro almacén', '[QR]']);
  assert.deepStrictEqual(e.palabras, ['a', 'b']);
  assert.strictEqual(e.resumen, 'Resumen');
  assert.deepStrictEqual(e.botones, [{ texto: 'Seguir', activo: true }, { texto: 'Volver', activo: true }]);
  // 24 + (17+12)*4 + 30 (casilla) + 232 + 136 + 54 (caja) + 50 + 8
  assert.strictEqual(p.alto, 24 + 29 * 4 + 30 + 232 + 136 + 54 + 50 + 8);

  const hecho = P.aplicarOrden(p, { escribir: 'dir', texto: 'https://s3.example', marcar: 'otro', pulsar: 'Seguir' });
  assert.deepStrictEqual(plano(hecho.escritas), ['dir']);
  assert.deepStrictEqual(plano(hecho.marcadas), ['otro']);
  assert.deepStrictEqual(JSON.parse(JSON.stringify(hecho.sucesos)), [
    { tipo: 'boton', id: 'seguir', cajas: { dir: 'https://s3.example' }, casillas: { otro: true } },
  ]);
  assert.strictEqual(P.espejo(p, '').textos[4], '[x] Otro almacén');
  assert.deepStrictEqual(plano(P.aplicarOrden(p, { pulsar: 'Nadie', escribir: 'no-esta' })), { escritas: [], marcadas: [], sucesos: [] });

  // Busy: a press of a disabled button sends nothing.
  P.ocupar(p);
  assert.deepStrictEqual(plano(P.aplicarOrden(p, { pulsar: 'Volver' }).sucesos), []);
  assert.deepStrictEqual(plano(P.espejo(p, '').botones.map((b) => b.activo)), [false, false]);
  const ocupada = P.disponer({ tipo: 'pagina', ocupado: true, elementos: m.elementos }, medir, ajustar);
  assert.deepStrictEqual(plano(P.aplicarOrden(ocupada, { pulsar: 'Seguir' }).sucesos), []);
});

test('la entrada se corta en líneas y una mala no retiene a las demás', () => {
  let c = P.cortarLineas('', '{"tipo":"a"}\n\n{"ti');
  assert.deepStrictEqual([...c.lineas], ['{"tipo":"a"}']);
  c = P.cortarLineas(c.resto, 'po":"b"}\nno es json\n{"tipo":"c"}\n');
  const vistos = [];
  P.leerLineas(c.lineas, (m) => vistos.push(m.tipo));
  assert.deepStrictEqual(vistos, ['b', 'c']);
  assert.strictEqual(c.resto, '');
});

test('node acepta la sintaxis de cada guion que escribe el programa', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kobrel-guiones-'));
  try {
    const escritos = [
      ['ventana.js', ASPECTO + pagina],
      ['lienzo.js', ASPECTO + 'var TITULO = "Dejarlo todo listo \\u003c\\u2028";\n' + pagina],
    ];
    for (const f of fs.readdirSync(guiones)) {
      if (f !== 'pagina.js') escritos.push([f, fs.readFileSync(path.join(guiones, f), 'utf8')]);
    }
    assert.ok(escritos.length >= 5);
    for (const [nombre, texto] of escritos) {
      const ruta = path.join(dir, nombre);
      fs.writeFileSync(ruta, texto);
      const r = spawnSync(process.execPath, ['--check', ruta]);
      assert.strictEqual(r.status, 0, nombre + ': ' + r.stderr);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
