// The four Spanish prompt texts of the interviews and the weekly review:
// they compose, their example is the only mark-like thing in them, and the
// interviews ask for the profile template's own titles.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { modulo, PAGINA } from './apoyo/pagina.mjs';

const marcas = await modulo('protocolo/marcas.js');
const { firma } = await modulo('respuestas.js');
const texto = (n) => readFileSync(join(PAGINA, n), 'utf8');

const TEXTOS = {
  'entrevista.es.md': [{}, 'Esto lo añade Kobrel, la memoria que voy a llevar de un chat a otro. Todavía no tengo perfil y quiero que me ayudes a escribirlo con una entrevista corta.'],
  'entrevista-con-memoria.es.md': [{ 'quien-soy': 'Soy paisajista.' }, 'Esto lo añade Kobrel, la memoria que voy a llevar de un chat a otro. Todavía no tengo perfil, pero sí un archivo con quién soy, que va debajo. Quiero que me ayudes a escribir el perfil a partir de él, preguntándome solo lo que falte.'],
  'consolidacion.es.md': [{ fecha: '2025-03-04', perfil: '# Perfil', 'quien-soy': '# Quién soy', aprendizajes: '- **2025-01-01** · Algo — *"sí"*' }, 'Esto lo añade Kobrel, la memoria que llevo de un chat a otro. Hoy es'],
  'consolidacion-cliente.es.md': [{ fecha: '2025-03-04', cliente: 'acme', perfil: '# Perfil', 'perfil-cliente': '# Acme', 'aprendizajes-cliente': '# Aprendizajes · acme' }, 'Esto lo añade Kobrel, la memoria que llevo de un chat a otro. Toca la revisión semanal de mi trabajo para el cliente'],
};

test('each text composes; its example is one example, no mark and no error', () => {
  for (const [nombre, [valores, comienzo]] of Object.entries(TEXTOS)) {
    const t = texto(`protocolo/${nombre}`);
    const compuesto = marcas.componer(t, valores);
    assert.deepEqual(marcas.leerMarcas(compuesto), { marcas: [], errores: [], ejemplos: 1, nadas: 0 }, nombre);
    assert.equal(firma(t), comienzo, nombre);
    assert.ok(compuesto.startsWith(comienzo), nombre);
  }
});

test('the interviews ask for the profile template\'s titles', () => {
  const titulos = texto('plantillas/perfil.md').split('\n').filter((l) => l.startsWith('## '));
  assert.equal(titulos.length, 4);
  for (const nombre of ['entrevista.es.md', 'entrevista-con-memoria.es.md']) {
    const t = texto(`protocolo/${nombre}`);
    const bloque = t.slice(t.indexOf('```markdown'), t.lastIndexOf('```'));
    assert.deepEqual(bloque.split('\n').filter((l) => l.startsWith('## ')), titulos, nombre);
    for (const titulo of titulos) assert.ok(t.includes(`«${titulo.slice(3)}»`), `${nombre}: ${titulo}`);
  }
});
