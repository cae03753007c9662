// The rules shared with the program, against the same tables as its
// GoogleTest suite (carpeta/casos_test.cpp).
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { modulo, PAGINA, RAIZ } from './apoyo/pagina.mjs';
import { RaizEnMemoria } from './apoyo/raiz-en-memoria.mjs';

const marcas = await modulo('protocolo/marcas.js');

// The list `clave` of a table; a table without any case (the key missing,
// misspelt or empty) fails the test instead of checking nothing.
function lista(archivo, nombre, clave = 'casos') {
  const casos = archivo?.[clave];
  assert.ok(Array.isArray(casos) && casos.length > 0,
    `${nombre} no tiene casos: su clave "${clave}" falta o no es una lista con alguno`);
  return casos;
}

const archivo = (nombre) => JSON.parse(readFileSync(join(RAIZ, 'pruebas/casos', nombre), 'utf8'));
const tabla = (nombre) => lista(archivo(nombre), nombre);

// The output of one case, or its error sentence.
function comparar(caso, hacer, salida) {
  if ('error' in caso) assert.throws(hacer, { message: caso.error }, caso.nombre);
  else assert.equal(hacer(), caso[salida], caso.nombre);
}

test('linea-del-buzon', () => {
  for (const c of tabla('linea-del-buzon.json')) {
    comparar(c, () => marcas.lineaDelBuzon({ texto: c.texto, cita: c.cita, deduccion: c.deduccion }, c.fecha), 'linea');
  }
});

test('comentarios', () => {
  for (const c of tabla('comentarios.json')) comparar(c, () => marcas.quitarComentarios(c.entrada), 'salida');
});

test('componer', () => {
  for (const c of tabla('componer.json')) comparar(c, () => marcas.componer(c.texto, c.valores), 'salida');
});

const carpeta = await modulo('carpeta.js');
const plantillaDelBuzon = (() => {
  const t = readFileSync(join(RAIZ, 'plantillas/aprendizajes.md'), 'utf8').replace(/\r\n/g, '\n');
  return t.endsWith('\n') ? t : `${t}\n`;
})();

test('slugs', () => {
  for (const c of tabla('slugs.json')) assert.equal(carpeta.nombreDeCliente(c.nombre), c.slug, c.nombre);
});

test('entradas', () => {
  for (const c of tabla('entradas.json')) {
    assert.equal(carpeta.esEntrada(c.linea), c.entrada, c.nombre);
    assert.equal(carpeta.cuerpo(c.linea), c.cuerpo, c.nombre);
  }
});

test('apuntar', async () => {
  for (const c of tabla('apuntar.json')) {
    const raiz = new RaizEnMemoria(c.archivos);
    const linea = c.linea + (c.repetir ? c.repetir.texto.repeat(c.repetir.veces) : '');
    const hacer = carpeta.apuntar(raiz, linea, c.cliente, readFileSync(join(RAIZ, 'plantillas/aprendizajes.md'), 'utf8'));
    if ('error' in c) {
      await assert.rejects(hacer, { message: c.error }, c.nombre);
      continue;
    }
    const r = await hacer;
    assert.equal(r.ruta, c.ruta, c.nombre);
    assert.equal(r.repetida === true, c.repetida === true, c.nombre);
    const esperado = c.repetida ? c.archivos[c.ruta] : c.resultado.replace(/^<plantilla>/, () => plantillaDelBuzon).replace('<linea>', () => linea);
    assert.equal(raiz.texto(c.ruta), esperado, c.nombre);
  }
});

test('deshacer', async () => {
  for (const c of tabla('deshacer.json')) {
    const raiz = new RaizEnMemoria({ 'aprendizajes.md': c.texto });
    const hacer = carpeta.deshacerApunte(raiz, { ruta: 'aprendizajes.md', linea: c.linea });
    if ('error' in c) {
      await assert.rejects(hacer, { message: c.error }, c.nombre);
    } else {
      await hacer;
      assert.equal(raiz.texto('aprendizajes.md'), c.resultado, c.nombre);
    }
  }
});

test('errores-buzon', () => {
  for (const c of tabla('errores-buzon.json')) assert.deepEqual(carpeta.erroresDe('aprendizajes.md', c.texto), c.errores, c.nombre);
});

test('sin-rellenar', () => {
  for (const c of tabla('sin-rellenar.json')) {
    assert.equal(carpeta.sinRellenar(c.texto), c.sinRellenar, c.nombre);
    assert.equal(carpeta.contarPalabras(c.texto), c.palabras, c.nombre);
  }
  // A new client's profile is still to be filled in.
  const plantilla = readFileSync(join(RAIZ, 'plantillas/perfil-cliente.md'), 'utf8');
  assert.equal(carpeta.sinRellenar(marcas.quitarComentarios(plantilla)), true);
});

test('clientes', async () => {
  for (const c of tabla('clientes.json')) {
    const raiz = new RaizEnMemoria(c.archivos);
    assert.deepEqual(await carpeta.clientes(raiz), c.clientes);
    for (const b of c.busquedas) {
      const hacer = carpeta.perfilDe(raiz, b.escrito);
      if ('error' in b) await assert.rejects(hacer, { message: b.error }, b.escrito);
      else assert.equal((await hacer).cliente, b.cliente, b.escrito);
    }
  }
});

test('buscar', async () => {
  const t = archivo('buscar.json');
  const raiz = new RaizEnMemoria(t.archivos);
  for (const c of lista(t, 'buscar.json', 'consultas')) {
    const texto = marcas.juntarResultados(await carpeta.buscar(raiz, c.texto, c.cliente));
    assert.equal(texto, c.resultado, c.texto);
  }
});

// A key the site configuration does not know, at the top or in a site's
// entry, is skipped whatever valid JSON it holds, as the program skips it in
// the configuration's header.
test('claves desconocidas', async () => {
  const webs = await modulo('webs.js');
  const propio = readFileSync(join(PAGINA, 'webs/webs.json'), 'utf8');
  const esperado = webs.leerConfiguracion(propio);
  for (const c of tabla('claves-desconocidas.json')) {
    let valor = c.valor;
    if ('listas' in c) valor = '['.repeat(c.listas) + ']'.repeat(c.listas);
    if ('objetos' in c) valor = '{"a":'.repeat(c.objetos) + 'null' + '}'.repeat(c.objetos);
    const arriba = propio.replace('{', `{"x": ${valor},`);
    assert.deepEqual(webs.leerConfiguracion(arriba), esperado, c.nombre);
    const enUnaWeb = propio.replace('"chatgpt": {', `"chatgpt": {"x": ${valor},`);
    assert.notEqual(enUnaWeb, propio);
    const leida = webs.leerConfiguracion(enUnaWeb);
    assert.ok(Object.hasOwn(leida.webs.chatgpt, 'x'), c.nombre); // the entry goes on whole
    delete leida.webs.chatgpt.x;
    assert.deepEqual(leida, esperado, c.nombre);
  }
});

test('claves-por-mayusculas', async () => {
  const { clavesQueSoloDifieren } = await modulo('puente.js');
  for (const c of tabla('claves-por-mayusculas.json')) {
    assert.equal(clavesQueSoloDifieren(JSON.parse(c.mensaje)), c.error ?? null, c.nombre);
  }
});
