// One inbox written at once by both programs: `kobrel mcp` servers noting
// through "recordar" and native hosts, each of which reads the whole inbox in
// chunks and writes it back with its note, half through the extension's
// bridge client and half as a client that reads on to "total" regardless. Inboxes of a few KB, of just under one chunk (so the notes
// carry its end across the chunk boundary) and of several chunks. In the end
// every line is one somebody wrote, each exactly once, the inbox having only
// grown. Nothing is timed: each writer waits for its own replies.
//
// KOBREL_BUZON_GRANDE=1 runs the large case instead: 8 + 8 writers of 250
// notes each on a 2 MB inbox, printing its figures.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { casaDePrueba, conectarAlAnfitrion } from './apoyo/anfitrion.mjs';
import { PROGRAMA, modulo } from './apoyo/pagina.mjs';

const { Puente, raizDelPuente } = await modulo('puente.js');

const TROZO = 524288;

// An inbox of about `largo` bytes of numbered entries.
function buzonDe(largo) {
  const lineas = ['# Aprendizajes\n\n'];
  for (let i = 0, bytes = 16; bytes < largo; i++) {
    lineas.push(`- **2025-01-01** · relleno número ${i} de lo que ya estaba\n`);
    bytes += Buffer.byteLength(lineas.at(-1));
  }
  return lineas.join('');
}

// One `kobrel mcp` server over the home's settings, called one tool at a
// time. A server that ends fails what it had pending.
class ServidorMCP {
  #hijo;
  #pendientes = new Map();
  #n = 0;
  #resto = '';

  constructor(casa) {
    this.#hijo = spawn(PROGRAMA, ['mcp'], { env: casa.entorno, stdio: ['pipe', 'pipe', 'inherit'] });
    casa.procesos.push(this.#hijo);
    this.#hijo.stdout.setEncoding('utf8');
    this.#hijo.stdout.on('data', (d) => {
      this.#resto += d;
      for (let i = this.#resto.indexOf('\n'); i >= 0; i = this.#resto.indexOf('\n')) {
        const linea = this.#resto.slice(0, i);
        this.#resto = this.#resto.slice(i + 1);
        if (!linea.trim()) continue;
        const m = JSON.parse(linea);
        this.#pendientes.get(m.id)?.resolver(m);
        this.#pendientes.delete(m.id);
      }
    });
    this.#hijo.on('exit', (codigo) => {
      for (const p of this.#pendientes.values()) p.rechazar(new Error(`kobrel mcp terminó (${codigo})`));
      this.#pendientes.clear();
    });
  }

  #enviar(m) {
    this.#hijo.stdin.write(`${JSON.stringify({ jsonrpc: '2.0', ...m })}\n`);
  }

  #pedir(method, params) {
    const id = ++this.#n;
    return new Promise((resolver, rechazar) => {
      this.#pendientes.set(id, { resolver, rechazar });
      this.#enviar({ id, method, params });
    });
  }

  async empezar() {
    await this.#pedir('initialize', { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'prueba', version: '1' } });
    this.#enviar({ method: 'notifications/initialized' });
  }

  // Notes `aprendido` as a deduction; fails unless it was written.
  async recordar(aprendido) {
    const r = await this.#pedir('tools/call', { name: 'recordar', arguments: { aprendido } });
    if (r.result?.isError !== false) throw new Error(`recordar «${aprendido}»: ${JSON.stringify(r)}`);
  }

  cerrar() {
    this.#hijo.stdin.end();
  }
}

async function escritorMCP(casa, notas) {
  const mcp = new ServidorMCP(casa);
  try {
    await mcp.empezar();
    for (const nota of notas) await mcp.recordar(nota);
  } finally {
    mcp.cerrar();
  }
}

// A host of its own, through the extension's handles: read the inbox whole,
// write it back with the note (no base: the host merges against what this
// connection read).
async function porLasAsas(puente, nota) {
  const archivo = await raizDelPuente(puente, 'memoria').getFileHandle('aprendizajes.md');
  const leido = new Uint8Array(await (await archivo.getFile()).arrayBuffer());
  const w = await archivo.createWritable();
  await w.write(leido);
  await w.write(`${nota}\n`);
  await w.close();
}

// The same as a client that reads on to "total" whatever happens between
// chunks (as extensions before this check did): only the host can tell it
// that a chunk would not continue what it read.
async function aTrozos(puente, nota) {
  const trozos = [];
  for (let desde = 0, total = 1; desde < total;) {
    const r = await puente.pedir('leer', { ruta: 'aprendizajes.md', desde });
    const trozo = Buffer.from(r.datos, 'base64');
    if (trozo.length === 0) break;
    trozos.push(trozo);
    desde += trozo.length;
    total = r.total;
  }
  const datos = Buffer.concat([...trozos, Buffer.from(`${nota}\n`)]).toString('base64');
  await puente.pedir('escribir', { ruta: 'aprendizajes.md', datos });
}

// One bridge writer: each note written by `escribir`; a read that found the
// inbox changing is tried again from the start (`cuenta.otraVez`).
async function escritorDelPuente(casa, escribir, notas, cuenta) {
  // No reply time-out: on a busy machine a write may wait long for the lock.
  const puente = new Puente(conectarAlAnfitrion(casa), { espera: 2 ** 31 - 1 });
  try {
    for (const nota of notas) {
      for (;;) {
        try {
          await escribir(puente, nota);
          break;
        } catch (e) {
          if (e.name !== 'ArchivoCambiado') throw e;
          cuenta.otraVez++;
        }
      }
    }
  } finally {
    puente.desconectar();
  }
}

// Runs `mcp` + `puente` writers of `notas` notes each on an inbox of about
// `largo` bytes and checks the result; returns its figures.
async function enUnBuzon({ largo, mcp, puente, notas }) {
  const casa = casaDePrueba();
  try {
    const inicial = buzonDe(largo);
    const ruta = join(casa.memoria, 'aprendizajes.md');
    writeFileSync(ruta, inicial);
    const deMCP = (w, k) => `nota ${k} del servidor ${w}, que llega por recordar`;
    const delPuente = (w, k) => `- **2026-12-14** · nota ${k} del puente ${w}, leída a trozos`;
    const lista = (n, f) => Array.from({ length: n }, (_, k) => f(k));
    const cuenta = { otraVez: 0 };
    const empezado = process.hrtime.bigint();
    // Every writer ends before anything is checked or removed.
    const escritores = await Promise.allSettled([
      ...lista(mcp, (w) => escritorMCP(casa, lista(notas, (k) => deMCP(w, k)))),
      ...lista(puente, (w) => escritorDelPuente(casa, w % 2 ? aTrozos : porLasAsas, lista(notas, (k) => delPuente(w, k)), cuenta)),
    ]);
    for (const e of escritores) if (e.status === 'rejected') throw e.reason;
    const segundos = Number(process.hrtime.bigint() - empezado) / 1e9;

    const final = readFileSync(ruta, 'utf8');
    assert.ok(final.startsWith(inicial), 'el buzón solo crece');
    assert.ok(final.endsWith('\n'));
    // Each line after the inbox as it was: a note somebody wrote, once.
    const esperadas = new Map();
    for (let w = 0; w < mcp; w++) for (let k = 0; k < notas; k++) esperadas.set(deMCP(w, k), 0);
    for (let w = 0; w < puente; w++) for (let k = 0; k < notas; k++) esperadas.set(delPuente(w, k), 0);
    const deNadie = [];
    for (const linea of final.slice(inicial.length, -1).split('\n')) {
      const nota = /^- \*\*\d{4}-\d{2}-\d{2}\*\* · ⚠️ (.*)$/.exec(linea)?.[1] ?? linea;
      if (esperadas.has(nota)) esperadas.set(nota, esperadas.get(nota) + 1);
      else deNadie.push(linea);
    }
    assert.deepEqual(deNadie, [], 'líneas que nadie escribió');
    assert.deepEqual([...esperadas].filter(([, veces]) => veces !== 1), [], 'notas perdidas o repetidas');
    return { notas: esperadas.size, bytes: Buffer.byteLength(final), segundos, relecturas: cuenta.otraVez };
  } finally {
    await casa.limpiar();
  }
}

if (process.env.KOBREL_BUZON_GRANDE === '1') {
  test('16 writers × 250 notes on a 2 MB inbox', async () => {
    const r = await enUnBuzon({ largo: 2 * 1024 * 1024, mcp: 8, puente: 8, notas: 250 });
    process.stdout.write(`# ${JSON.stringify(r)}\n`);
    assert.equal(r.notas, 4000);
  });
} else {
  for (const largo of [4096, TROZO - 600, 2 * TROZO + 4096]) {
    test(`MCP and bridge writers on an inbox of ${largo} bytes`, async () => {
      const r = await enUnBuzon({ largo, mcp: 4, puente: 4, notas: 12 });
      process.stdout.write(`# ${largo} bytes: ${JSON.stringify(r)}\n`);
    });
  }
}
