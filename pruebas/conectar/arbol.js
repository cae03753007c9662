// Compares, pair by pair, the trees that jsonc-parser reads from two JSON
// files: member order, repeated keys, number texts and decoded strings.
// Usage: node arbol.js a1 b1 [a2 b2 ...]; prints "iguales: N" when all match.
'use strict';
const fs = require('fs');
const { parseTree } = require('jsonc-parser');

function arbol(ruta) {
  let texto = fs.readFileSync(ruta, 'utf8');
  if (texto.charCodeAt(0) === 0xfeff) texto = texto.slice(1);
  const errores = [];
  const raiz = parseTree(texto, errores, { disallowComments: true, allowTrailingComma: false });
  if (errores.length) throw new Error(ruta + ': ' + JSON.stringify(errores));
  const forma = (n) => {
    switch (n.type) {
      case 'object': return ['o', n.children.map((p) => [p.children[0].value, forma(p.children[1])])];
      case 'array': return ['l', n.children.map(forma)];
      case 'number': return ['n', texto.substr(n.offset, n.length)];
      default: return [n.type, n.value];
    }
  };
  return JSON.stringify(forma(raiz));
}

const args = process.argv.slice(2);
let iguales = 0;
let fallos = 0;
for (let i = 0; i + 1 < args.length; i += 2) {
  const a = arbol(args[i]);
  const b = arbol(args[i + 1]);
  if (a === b) {
    iguales++;
  } else {
    fallos++;
    console.log('distintos: ' + args[i] + '\n  ' + a + '\n  ' + b);
  }
}
console.log('iguales: ' + iguales);
process.exit(fallos ? 1 : 0);
