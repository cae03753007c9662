#!/usr/bin/env node
// A test client of the native-messaging host: starts the program as a
// Chromium browser does (the extension's origin as its only argument), sends
// framed requests and prints the replies.
//
//   node cliente.mjs PROGRAMA [ORIGEN] < peticiones
//
// Each input line is one request body, sent as one framed message, or one of:
//   #crudo TEXTO   send TEXTO as a body as it stands (say, not JSON)
//   #largo N       send only a length prefix of N, then end the input
// Blank lines are skipped. Everything is sent, then the input is closed, as a
// browser does when the extension disconnects. Output: each reply on its own
// line, in order, then "#codigo N" with the exit code and, when the program
// wrote to its standard error, "#errores" followed by that text as a JSON
// string.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';

const [programa, origen = 'chrome-extension://kobrelpruebaaaaaaaaaaaaaaaaaaaa/'] = process.argv.slice(2);
if (!programa) {
  process.stderr.write('uso: node cliente.mjs PROGRAMA [ORIGEN] < peticiones\n');
  process.exit(2);
}

function largo(n) {
  const b = Buffer.alloc(4);
  b.writeUInt32LE(n >>> 0);
  return b;
}

const trozos = [];
for (const linea of readFileSync(0, 'utf8').split('\n')) {
  if (linea.trim() === '') continue;
  if (linea.startsWith('#largo ')) {
    trozos.push(largo(Number(linea.slice(7))));
    break;
  }
  const cuerpo = Buffer.from(linea.startsWith('#crudo ') ? linea.slice(7) : linea, 'utf8');
  trozos.push(largo(cuerpo.length), cuerpo);
}

const hijo = spawn(programa, [origen], { stdio: ['pipe', 'pipe', 'pipe'] });
const salida = [];
const errores = [];
hijo.stdout.on('data', (d) => salida.push(d));
hijo.stderr.on('data', (d) => errores.push(d));
hijo.stdin.on('error', () => {});  // the host may end before it read everything
hijo.stdin.end(Buffer.concat(trozos));

hijo.on('close', (codigo) => {
  let todo = Buffer.concat(salida);
  const lineas = [];
  while (todo.length >= 4) {
    const n = todo.readUInt32LE(0);
    if (todo.length < 4 + n) break;
    lineas.push(todo.subarray(4, 4 + n).toString('utf8'));
    todo = todo.subarray(4 + n);
  }
  if (todo.length > 0) lineas.push('#sobra ' + todo.length);
  lineas.push('#codigo ' + codigo);
  const e = Buffer.concat(errores).toString('utf8');
  if (e !== '') lineas.push('#errores ' + JSON.stringify(e));
  process.stdout.write(lineas.join('\n') + '\n');
});
