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
//   #hasta TEXTO   (then one request line) send that request again and again,
//                  200 ms apart and 600 times at most, until its reply holds
//                  TEXTO; only the last reply is printed
// Blank lines are skipped. Everything is sent, then the input is closed, as a
// browser does when the extension disconnects. Output: each reply on its own
// line, in order, then "#codigo N" with the exit code and, when the program
// wrote to its standard error, "#errores" followed by that text as a JSON
// string.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';

const [programa, origen = 'chrome-extension://kobrelpruebaaaaaaaaaaaaaaaaaaaa/'] = process.argv.slice(2);
if (!programa) {
  process.stderr.write('Uso: node cliente.mjs PROGRAMA [ORIGEN] < peticiones\n');
  process.exit(2);
}

function largo(n) {
  const b = Buffer.alloc(4);
  b.writeUInt32LE(n >>> 0);
  return b;
}

const trozos = [];
let hasta = null;  // {texto, cuerpo, antes: replies before it}
const lineasDeEntrada = readFileSync(0, 'utf8').split('\n');
for (let i = 0; i < lineasDeEntrada.length; i++) {
  const linea = lineasDeEntrada[i];
  if (linea.trim() === '') continue;
  if (linea.startsWith('#hasta ')) {
    hasta = { texto: linea.slice(7), cuerpo: Buffer.from(lineasDeEntrada[i + 1] ?? '', 'utf8') };
    break;
  }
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
if (hasta === null) {
  hijo.stdin.end(Buffer.concat(trozos));
} else {
  hijo.stdin.write(Buffer.concat(trozos));
  repetir(trozos.length / 2);
}

// Sends `hasta`'s request until its reply holds the text, then closes the
// input. `antes` replies come first and are kept.
async function repetir(antes) {
  const respuestas = () => {
    const r = [];
    let todo = Buffer.concat(salida);
    while (todo.length >= 4) {
      const n = todo.readUInt32LE(0);
      if (todo.length < 4 + n) break;
      r.push(todo.subarray(4, 4 + n).toString('utf8'));
      todo = todo.subarray(4 + n);
    }
    return r;
  };
  for (let vez = 1; vez <= 600; vez++) {
    const esperadas = antes + 1;
    hijo.stdin.write(Buffer.concat([largo(hasta.cuerpo.length), hasta.cuerpo]));
    while (respuestas().length < esperadas && hijo.exitCode === null) await new Promise((r) => setTimeout(r, 20));
    const r = respuestas();
    if (r.length < esperadas || r[r.length - 1].includes(hasta.texto)) break;
    // Only the last reply is kept.
    const ultima = Buffer.concat(salida);
    let corte = 0;
    for (let k = 0; k < antes; k++) corte += 4 + ultima.readUInt32LE(corte);
    salida.length = 0;
    salida.push(ultima.subarray(0, corte));
    await new Promise((r) => setTimeout(r, 200));
  }
  hijo.stdin.end();
}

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
