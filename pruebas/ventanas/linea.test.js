// Random texts through `kobrel-prueba ventanas linea`: every line must be
// pure ASCII and JSON.parse must give the text back, each invalid UTF-8 byte
// as U+FFFD.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const path = require('node:path');

const programa = path.join(process.env.KOBREL_BUILD || 'build', 'kobrel-prueba');

// A small seeded generator, so a failure can be run again.
function generador(semilla) {
  let s = semilla >>> 0;
  return (n) => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s % n;
  };
}

// Invalid byte runs, each with what a reader must see: one U+FFFD per bad
// byte. Runs that cut a sequence end in ASCII so the next piece cannot
// complete it.
const invalidos = [
  [[0xff], '\ufffd'],
  [[0xfe], '\ufffd'],
  [[0x80], '\ufffd'],
  [[0xc0, 0xaf], '\ufffd\ufffd'],
  [[0xe2, 0x82, 0x21], '\ufffd\ufffd!'],
  [[0xf0, 0x9f, 0x98, 0x21], '\ufffd\ufffd\ufffd!'],
  [[0xed, 0xa0, 0x80], '\ufffd\ufffd\ufffd'],
];

function pieza(azar) {
  switch (azar(9)) {
    case 0: return String.fromCodePoint(32 + azar(95));
    case 1: return String.fromCodePoint(azar(32));
    case 2: return ['"', '\\', '<', '>', '&', '\u2028', '\u2029', '\x7f', '\ufeff', '\ufffd'][azar(10)];
    case 3: {
      let c;
      do c = 0x80 + azar(0x10000 - 0x80); while (c >= 0xd800 && c <= 0xdfff);
      return String.fromCodePoint(c);
    }
    case 4: return String.fromCodePoint(0x10000 + azar(0x100000));
    case 5: return ['😀', 'é', '·', 'ñ', '𝄞'][azar(5)];
    case 6: return invalidos[azar(invalidos.length)];
    default: return 'abcdefghij'.slice(0, 1 + azar(10));
  }
}

// A JSON string's bytes with the invalid runs left raw inside.
function citar(piezas) {
  const partes = [Buffer.from('"')];
  for (const p of piezas) {
    if (Array.isArray(p)) {
      partes.push(Buffer.from(p[0]));
    } else {
      partes.push(Buffer.from(JSON.stringify(p).slice(1, -1), 'utf8'));
    }
  }
  partes.push(Buffer.from('"'));
  return Buffer.concat(partes);
}

test('cada texto vuelve entero de una línea ASCII', () => {
  const azar = generador(20261213);
  const esperados = [];
  const lineas = [];
  for (let i = 0; i < 3000; i++) {
    const piezas = Array.from({ length: azar(40) }, () => pieza(azar));
    esperados.push(piezas.map((p) => (Array.isArray(p) ? p[1] : p)).join(''));
    lineas.push(Buffer.from('{"tipo":"copiar","texto":'), citar(piezas), Buffer.from('}\n'));
  }
  const r = spawnSync(programa, ['ventanas', 'linea'], { input: Buffer.concat(lineas), maxBuffer: 1 << 28 });
  assert.strictEqual(r.error, undefined, String(r.error));
  assert.strictEqual(r.status, 0, r.stderr.toString());
  for (const b of r.stdout) assert.ok(b < 128, `byte ${b} en la salida`);
  const salida = r.stdout.toString('latin1').split('\n');
  assert.strictEqual(salida.pop(), '');
  assert.strictEqual(salida.length, esperados.length);
  salida.forEach((linea, i) => {
    const m = JSON.parse(linea);
    assert.strictEqual(m.tipo, 'copiar');
    // An empty text is left out of the record.
    assert.strictEqual(m.texto ?? '', esperados[i], `línea ${i}: ${linea}`);
  });
});
