// The real native-messaging host: the built program started as a browser
// starts it (the extension's origin as its argument) over a temporary home
// and settings file, behind a port-like object.
import { spawn } from 'node:child_process';
import { chmodSync, mkdtempSync, mkdirSync, realpathSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

import { PROGRAMA } from './pagina.mjs';

export const ORIGEN = 'chrome-extension://faipgfdoeicgigekhnbcbemgofanjapp/';

class Evento {
  #oyentes = [];
  addListener(f) {
    this.#oyentes.push(f);
  }
  lanzar(...args) {
    for (const f of this.#oyentes) f(...args);
  }
}

// Whether a user who is neither the owner nor in the group may pass through
// every folder from the root to `ruta`, and into `ruta`.
function otrosPasan(ruta) {
  try {
    for (let c = realpathSync(ruta); ; c = dirname(c)) {
      const s = statSync(c);
      if (!s.isDirectory() || (s.mode & 0o001) === 0) return false;
      if (c === '/') return true;
    }
  } catch {
    return false;
  }
}

// Where a home that the user nobody must reach is made, as
// pruebas::Alcanzable of pruebas/temporal.h: the test's TMPDIR when every
// folder on its way lets others pass; otherwise /tmp, where the home gets a
// folder of its own that others may pass through but not list; null when
// neither is so.
export function baseParaNadie() {
  if (otrosPasan(tmpdir())) return tmpdir();
  return otrosPasan('/tmp') ? '/tmp' : null;
}

// A temporary home with a settings file naming `memoria` (made empty) as the
// memory folder, unless `carpeta` is false; with `paraNadie`, where the user
// nobody reaches it (baseParaNadie). `limpiar` ends the input of every host
// started over it (`anfitrionDe`), as the browser does when it lets go, and
// removes the home once they have all ended: a host still starting or
// ending writes into it.
export function casaDePrueba({ carpeta = true, paraNadie = false } = {}) {
  let base = tmpdir();
  let propia = null;
  if (paraNadie) {
    base = baseParaNadie();
    if (base === null) throw new Error('no hay carpeta temporal a la que llegue el usuario nobody');
    if (base !== tmpdir()) {
      // Named as the scratch folders are, so a run that was killed leaves it to the next one's sweep.
      propia = mkdtempSync(join(base, `kobrel-pruebas.${process.pid}-`));
      chmodSync(propia, 0o711);
      base = propia;
    }
  }
  const dir = mkdtempSync(join(base, 'kobrel-js-'));
  const memoria = join(dir, 'memoria');
  const casa = join(dir, 'casa');
  mkdirSync(casa);
  const ajustes = join(dir, 'ajustes.json');
  if (carpeta) {
    mkdirSync(memoria);
    writeFileSync(ajustes, JSON.stringify({ carpeta: memoria }));
  }
  const entorno = {
    ...process.env,
    KOBREL_AJUSTES: ajustes,
    KOBREL_CASA: casa,
    KOBREL_SIN_ACTUALIZAR: '1',
  };
  const procesos = [];
  const limpiar = async () => {
    for (const p of procesos) if (!p.stdin.writableEnded) p.stdin.end();
    await Promise.all(procesos.map(terminado));
    rmSync(propia ?? dir, { recursive: true, force: true });
  };
  return { dir, memoria, ajustes, casa, entorno, procesos, limpiar };
}

// The settings that would give a development build the maker's services
// (the extension's store page, a download site, health notices), taken out
// of `entorno`: the build then shows itself as this repository makes it.
export function sinElFabricante(entorno) {
  for (const k of ['KOBREL_EXTENSION', 'KOBREL_DIRECCION', 'KOBREL_CLAVE_PUBLICA', 'KOBREL_AVISOS']) delete entorno[k];
  return entorno;
}

// Resolves when the child has ended (at once when it never started).
function terminado(proceso) {
  if (proceso.pid === undefined || proceso.exitCode !== null || proceso.signalCode !== null) return undefined;
  return new Promise((listo) => {
    proceso.once('exit', listo);
    proceso.once('error', listo);
  });
}

// One host process behind the port shape of the browser's connectNative:
// framed JSON both ways; when the process ends, onDisconnect with the
// browser's reason, after every reply it wrote has been delivered.
export class PuertoDelAnfitrion {
  onMessage = new Evento();
  onDisconnect = new Evento();
  error = undefined;
  #cerrado = false;
  #caido = false;

  constructor(programa, entorno) {
    this.proceso = spawn(programa, [ORIGEN], { env: entorno, stdio: ['pipe', 'pipe', 'inherit'] });
    this.proceso.stdin.on('error', () => {});
    let pendiente = Buffer.alloc(0);
    this.proceso.stdout.on('data', (d) => {
      pendiente = Buffer.concat([pendiente, d]);
      while (pendiente.length >= 4) {
        const n = pendiente.readUInt32LE(0);
        if (pendiente.length < 4 + n) break;
        const cuerpo = pendiente.subarray(4, 4 + n).toString('utf8');
        pendiente = pendiente.subarray(4 + n);
        if (!this.#cerrado) this.onMessage.lanzar(JSON.parse(cuerpo));
      }
    });
    this.proceso.on('error', () => this.#caer('Specified native messaging host not found.'));
    this.proceso.on('close', () => this.#caer('Native host has exited.'));
  }

  #caer(motivo) {
    if (this.#caido) return;
    this.#caido = true;
    if (this.#cerrado) return;
    this.error = { message: motivo };
    this.onDisconnect.lanzar(this);
  }

  postMessage(m) {
    if (this.#cerrado || this.#caido) throw new Error('Attempting to use a disconnected port object');
    const cuerpo = Buffer.from(JSON.stringify(m), 'utf8');
    const largo = Buffer.alloc(4);
    largo.writeUInt32LE(cuerpo.length);
    this.proceso.stdin.write(Buffer.concat([largo, cuerpo]));
  }

  // As the browser: the host's input ends; no onDisconnect on this side.
  disconnect() {
    this.#cerrado = true;
    this.proceso.stdin.end();
  }
}

// A host over the home `casa`, which waits for it before it is removed.
export function anfitrionDe(casa, programa = PROGRAMA) {
  const p = new PuertoDelAnfitrion(programa, casa.entorno);
  casa.procesos.push(p.proceso);
  return p;
}

// A connecting function for Puente that starts a new host each time and
// keeps the ports it made.
export function conectarAlAnfitrion(casa, programa = PROGRAMA) {
  const puertos = [];
  const conectar = () => {
    const p = anfitrionDe(casa, programa);
    puertos.push(p);
    return p;
  };
  conectar.puertos = puertos;
  return conectar;
}

// The benchmarks' folder: the three main files (an inbox of 200 entries) and
// 50 clients, each with a profile and an inbox of 20 entries.
export function conCincuentaClientes(casa) {
  const poner = (ruta, texto) => {
    mkdirSync(join(casa.memoria, ruta, '..'), { recursive: true });
    writeFileSync(join(casa.memoria, ruta), texto);
  };
  poner('perfil.md', '# Perfil\n\n## A qué me dedico\nDiseño jardines.\n');
  poner('quien-soy.md', 'Soy yo.\n');
  poner('aprendizajes.md', '- **2025-01-01** · Una nota\n'.repeat(200));
  for (let c = 0; c < 50; c++) {
    poner(`clientes/perfil-cliente-${c}.md`, `# Cliente ${c}\nDatos del cliente.\n`);
    poner(`clientes/aprendizajes-cliente-${c}.md`, '- **2025-01-01** · Algo\n'.repeat(20));
  }
}
