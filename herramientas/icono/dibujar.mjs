// Writes the icon drawing kobrel.svg to standard output:
//
//   npm ci --prefix herramientas/icono --ignore-scripts
//   node herramientas/icono/dibujar.mjs > herramientas/icono/kobrel.svg
//
// The drawing is 2112 × 1024 units (shown at 1056 × 512) with two 1024-unit
// symbols side by side: "grande", a 896-unit square at 64,64 with corner
// radius 192, and "pequeno", the whole square with corner radius 160 and a
// larger K, for the 16 and 32 pixel sizes. Each K is the outline of the
// capital K of Marcellus in the font's own units, y up, placed by a
// transform whose negative scale turns it the right way; the same colour is
// drawn around it to make it heavier. The program finds the K of "grande" by
// its id, "letra-k", and takes its transform, stroke width and outline.
// Colours: the icon palette (laton) of marca/aspecto.json.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import opentype from 'opentype.js';

const aqui = path.dirname(fileURLToPath(import.meta.url));
const aspecto = JSON.parse(fs.readFileSync(path.join(aqui, '../../marca/aspecto.json'), 'utf8'));
const icono = aspecto.paletas.find((p) => p.id === aspecto.icono).colores;

const woff = fs.readFileSync(
  path.join(aqui, 'node_modules/@fontsource/marcellus/files/marcellus-latin-400-normal.woff'));
const letra = opentype.parse(woff.buffer.slice(woff.byteOffset, woff.byteOffset + woff.length));
const k = letra.charToGlyph('K');
// The outline as it stands in the font (no scaling, no flip).
const d = k.path.toPathData({ decimalPlaces: 2, optimize: false, flipY: false });

// "pequeno": the K's box centred in the square, its cap height 62 % of it.
const caja = k.getBoundingBox();
const escala = 0.44;
const redondo = (x) => Number(x.toFixed(2));
const px = redondo((1024 - (caja.x2 - caja.x1) * escala) / 2 - caja.x1 * escala);
const py = redondo((1024 + (caja.y2 - caja.y1) * escala) / 2 + caja.y1 * escala);

const salida = [
  '<svg xmlns="http://www.w3.org/2000/svg" width="1056" height="512" viewBox="0 0 2112 1024">',
  '  <g id="grande">',
  `    <rect x="64" y="64" width="896" height="896" rx="192" fill="${icono.noche}"/>`,
  `    <path id="letra-k" transform="translate(178.88 742.21) scale(0.32108 -0.32108)" fill="${icono.acento}" stroke="${icono.acento}" stroke-width="170" stroke-linejoin="round" d="${d}"/>`,
  '  </g>',
  '  <g id="pequeno" transform="translate(1088 0)">',
  `    <rect x="0" y="0" width="1024" height="1024" rx="160" fill="${icono.noche}"/>`,
  `    <path id="letra-k-pequena" transform="translate(${px} ${py}) scale(${escala} -${escala})" fill="${icono.acento}" stroke="${icono.acento}" stroke-width="150" stroke-linejoin="round" d="${d}"/>`,
  '  </g>',
  '</svg>',
];
process.stdout.write(salida.join('\n') + '\n');
