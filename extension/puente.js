// The extension's side of the native-messaging channel to the app: one port
// opened on demand, requests matched to replies by number, a reply time-out,
// an idle close, and a vanished or missing host turned into the failures
// "AppCerrada" and "SinApp". On top of it, a folder handle and a file handle
// shaped like the browser's File System Access handles, so the folder rules
// run the same over the app and over the browser's folder picker.
//
// Everything runs on the page's single event loop. Several requests may wait
// on the one port; serialising writes is the caller's job.

export const NOMBRE = 'com.torvanek.kobrel';
export const ESPERA = 30000;
export const CERRAR = 30000;

// Bytes turned into one string at a time while encoding base64.
const TROZO_BASE64 = 0x8000;
// Whole-file reads of a file that changes under them start again, up to this
// many reads in all; then the change is reported.
export const LECTURAS = 5;

// The panel's record of the app from its "hola": its version, its update
// state (null when it does not update itself), whether it has a folder
// picker, and whether it fetches the sites' configuration, sends health
// notices to the maker and has the maker's storage, and with it the maker's
// phone app (each only when the app says so).
export function laApp(hola) {
  return {
    version: hola.version,
    actualizacion: hola.actualizacion ?? null,
    elegir: hola.elegir,
    bajaWebs: hola.bajaWebs === true,
    mandaAvisos: hola.mandaAvisos === true,
    almacenDeSiempre: hola.almacenDeSiempre === true,
  };
}

function fallo(texto, nombre, motivo) {
  const e = new Error(texto);
  e.name = nombre;
  if (motivo !== undefined) e.motivo = motivo;
  return e;
}

// The failure for a channel to the app that the browser closed or could not
// open, from the browser's own reason (kept as "motivo"): a host the browser
// does not find or may not start is an app not installed.
export function falloDelCanal(motivo) {
  return /not found|forbidden/i.test(motivo)
    ? fallo('La app de Kobrel no está instalada.', 'SinApp', motivo)
    : fallo('La app de Kobrel se ha cerrado.', 'AppCerrada', motivo);
}

// A key folded so that two keys that differ only in letter case ("op" and
// "OP", "ſ" and "s") fold alike: each code point upper-cased, then
// lower-cased, one code point for one, as the app folds them.
function plegada(clave) {
  let d = '';
  for (const c of clave) {
    let m = c.toUpperCase();
    if ([...m].length !== 1) m = c;
    let n = m.toLowerCase();
    if ([...n].length !== 1) n = m;
    d += n;
  }
  return d;
}

// A key as the sentence quotes it: its first 40 bytes of UTF-8, whole
// characters.
function citada(clave) {
  const bytes = new TextEncoder().encode(clave);
  if (bytes.length <= 40) return `«${clave}»`;
  let corte = 40;
  while (corte > 0 && (bytes[corte] & 0xc0) === 0x80) corte--;
  return `«${new TextDecoder().decode(bytes.subarray(0, corte))}…»`;
}

// The app refuses a message with two keys of one object (the message or its
// "aviso") that differ only in letter case, since it reads keys without
// regard to case and this side does not: the sentence it answers, or null.
export function clavesQueSoloDifieren(mensaje) {
  for (const objeto of [mensaje, mensaje?.aviso]) {
    if (objeto === null || typeof objeto !== 'object' || Array.isArray(objeto)) continue;
    const vistas = new Map();
    for (const clave of Object.keys(objeto)) {
      const p = plegada(clave);
      const antes = vistas.get(p);
      if (antes !== undefined && antes !== clave) {
        return `la petición lleva dos claves que solo se distinguen por las mayúsculas, ${citada(antes)} y ${citada(clave)}, y no sé cuál vale`;
      }
      if (antes === undefined) vistas.set(p, clave);
    }
  }
  return null;
}

export class Puente {
  #conectar;
  #puerto = null;
  #pendientes = new Map();
  #n = 0;
  #cierre = null;

  // `conectar` opens a port: an object with onMessage and onDisconnect
  // listeners, postMessage and disconnect (the browser's connectNative).
  constructor(conectar, { espera = ESPERA, cerrar = CERRAR } = {}) {
    this.#conectar = conectar;
    this.espera = espera;
    this.cerrar = cerrar;
  }

  // Sends one request; resolves with the whole reply, or rejects with the
  // host's failure (its text and name) or a channel failure.
  pedir(op, datos = {}) {
    clearTimeout(this.#cierre);
    this.#cierre = null;
    const id = ++this.#n;
    return new Promise((resolver, rechazar) => {
      const reloj = setTimeout(() => {
        this.#pendientes.delete(id);
        rechazar(fallo('La app de Kobrel no contesta.', 'AppCerrada'));
        this.#programarCierre();
      }, this.espera);
      this.#pendientes.set(id, { resolver, rechazar, reloj });
      try {
        const mensaje = { id, op, ...datos };
        mensaje.id = id;
        mensaje.op = op;
        // What the app would read otherwise is not what this side meant.
        const doble = clavesQueSoloDifieren(mensaje);
        if (doble !== null) {
          this.#pendientes.delete(id);
          clearTimeout(reloj);
          rechazar(fallo(doble, 'Error'));
          this.#programarCierre();
          return;
        }
        if (!this.#puerto) this.#abrir();
        this.#puerto.postMessage(mensaje);
      } catch (e) {
        this.#pendientes.delete(id);
        clearTimeout(reloj);
        this.#puerto = null;
        rechazar(fallo('No llego a la app de Kobrel.', 'AppCerrada', String(e?.message ?? e)));
      }
    });
  }

  // Closes the port now; the host reaches the end of its input and exits.
  desconectar() {
    clearTimeout(this.#cierre);
    this.#cierre = null;
    const puerto = this.#puerto;
    this.#puerto = null;
    try {
      puerto?.disconnect();
    } catch {
      // already gone
    }
  }

  #abrir() {
    const puerto = this.#conectar();
    this.#puerto = puerto;
    puerto.onMessage.addListener((mensaje) => {
      const p = this.#pendientes.get(mensaje?.id);
      if (!p) return;  // late (timed out) or not ours
      this.#pendientes.delete(mensaje.id);
      clearTimeout(p.reloj);
      if (mensaje.error !== undefined) p.rechazar(fallo(mensaje.error, mensaje.nombre ?? 'Error'));
      else p.resolver(mensaje);
      this.#programarCierre();
    });
    puerto.onDisconnect.addListener(() => {
      const e = falloDelCanal(String(puerto.error?.message ?? globalThis.chrome?.runtime?.lastError?.message ?? ''));
      if (this.#puerto === puerto) this.#puerto = null;
      const pendientes = [...this.#pendientes.values()];
      this.#pendientes.clear();
      for (const p of pendientes) {
        clearTimeout(p.reloj);
        p.rechazar(e);
      }
    });
  }

  #programarCierre() {
    clearTimeout(this.#cierre);
    this.#cierre = null;
    if (this.#pendientes.size > 0) return;
    this.#cierre = setTimeout(() => this.desconectar(), this.cerrar);
  }
}

// Standard base64 of a byte array: the browser's own conversion where it has
// one, else through slices so that large files do not overflow the argument
// limit of fromCharCode.
export function aBase64(bytes) {
  if (typeof bytes.toBase64 === 'function') return bytes.toBase64();
  let binario = '';
  for (let i = 0; i < bytes.length; i += TROZO_BASE64) {
    binario += String.fromCharCode.apply(null, bytes.subarray(i, i + TROZO_BASE64));
  }
  return btoa(binario);
}

export function deBase64(texto) {
  if (typeof Uint8Array.fromBase64 === 'function') return Uint8Array.fromBase64(texto);
  const binario = atob(texto);
  const bytes = new Uint8Array(binario.length);
  for (let i = 0; i < binario.length; i++) bytes[i] = binario.charCodeAt(i);
  return bytes;
}

function unir(ruta, nombre) {
  return ruta === '' ? nombre : `${ruta}/${nombre}`;
}

function enBytes(datos) {
  if (typeof datos === 'string') return new TextEncoder().encode(datos);
  if (datos instanceof ArrayBuffer) return new Uint8Array(datos);
  if (ArrayBuffer.isView(datos)) return new Uint8Array(datos.buffer, datos.byteOffset, datos.byteLength);
  throw new TypeError('solo se escriben textos y bytes');
}

// A folder inside the memory folder, reached through the app.
export class Carpeta {
  kind = 'directory';
  #puente;
  #ruta;

  constructor(puente, ruta, name) {
    this.#puente = puente;
    this.#ruta = ruta;
    this.name = name;
  }

  async *values() {
    const r = await this.#puente.pedir('listar', { ruta: this.#ruta });
    for (const e of r.entradas ?? []) {
      const ruta = unir(this.#ruta, e.nombre);
      yield e.carpeta ? new Carpeta(this.#puente, ruta, e.nombre) : new Archivo(this.#puente, ruta, e.nombre);
    }
  }

  async getFileHandle(name, { create = false } = {}) {
    const ruta = unir(this.#ruta, name);
    await this.#puente.pedir(create ? 'crear' : 'existe', { ruta });
    return new Archivo(this.#puente, ruta, name);
  }

  async removeEntry(name) {
    await this.#puente.pedir('borrar', { ruta: unir(this.#ruta, name) });
  }

  // Appends an inbox line in the app (the general inbox when `cliente` is
  // empty): {"ruta", "linea", "repetida"}.
  async apuntar(linea, cliente) {
    return this.#puente.pedir('apuntar', { linea, cliente: cliente ?? '' });
  }

  async deshacerApunte(ruta, linea) {
    await this.#puente.pedir('deshacerApunte', { ruta, linea });
  }

  // With the app there is no browser permission to ask for.
  async queryPermission() {
    return 'granted';
  }

  async requestPermission() {
    return 'granted';
  }
}

// A file inside the memory folder, reached through the app.
export class Archivo {
  kind = 'file';
  #puente;
  #ruta;

  constructor(puente, ruta, name) {
    this.#puente = puente;
    this.#ruta = ruta;
    this.name = name;
  }

  // The whole file, read in chunks from offset 0. A file that changes while
  // it is read (the app says the chunk would not continue what was read, or
  // "total" moves) is read again from 0, up to LECTURAS times; then the
  // failure "ArchivoCambiado" goes to the caller.
  async #leerEntero() {
    for (let vez = 1; ; vez++) {
      try {
        const bytes = await this.#leerDeUnaVez();
        if (bytes) return bytes;
      } catch (e) {
        if (e?.name !== 'ArchivoCambiado') throw e;
      }
      if (vez >= LECTURAS) {
        throw fallo(`${this.#ruta} no deja de cambiar mientras lo leo. Vuelve a intentarlo en un momento.`, 'ArchivoCambiado');
      }
    }
  }

  // One read from 0 to the end: the bytes, or null when "total" changed
  // between two chunks.
  async #leerDeUnaVez() {
    const trozos = [];
    let desde = 0;
    let total;
    for (;;) {
      const r = await this.#puente.pedir('leer', { ruta: this.#ruta, desde });
      if (total !== undefined && r.total !== total) return null;
      total = r.total;
      const trozo = deBase64(r.datos ?? '');
      trozos.push(trozo);
      desde += trozo.length;
      if (desde >= r.total || trozo.length === 0) break;
    }
    const todo = new Uint8Array(desde);
    let en = 0;
    for (const t of trozos) {
      todo.set(t, en);
      en += t.length;
    }
    return todo;
  }

  async getFile() {
    const bytes = await this.#leerEntero();
    return {
      size: bytes.length,
      arrayBuffer: async () => bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength),
    };
  }

  // A writer whose content reaches the file all at once on close(). `base`
  // (text) is the file as it was when handed to the AI: the app merges an
  // inbox or log that changed since against it.
  async createWritable({ keepExistingData = false, base } = {}) {
    let buffer = keepExistingData ? await this.#leerEntero() : new Uint8Array(0);
    let largo = buffer.length;
    let posicion = 0;
    const puente = this.#puente;
    const ruta = this.#ruta;
    return {
      async seek(p) {
        posicion = p;
      },
      async write(datos) {
        const bytes = enBytes(datos);
        const fin = posicion + bytes.length;
        if (fin > buffer.length) {
          const mayor = new Uint8Array(Math.max(fin, buffer.length * 2));
          mayor.set(buffer.subarray(0, largo));
          buffer = mayor;
        }
        if (posicion > largo) buffer.fill(0, largo, posicion);
        buffer.set(bytes, posicion);
        largo = Math.max(largo, fin);
        posicion = fin;
      },
      async truncate(n) {
        if (n < largo) largo = n;
        posicion = Math.min(posicion, n);
      },
      async close() {
        const datos = { ruta, datos: aBase64(buffer.subarray(0, largo)) };
        if (base !== undefined) datos.base = aBase64(new TextEncoder().encode(base));
        await puente.pedir('escribir', datos);
      },
    };
  }
}

// The memory folder itself, shown with the app's name for it.
export function raizDelPuente(puente, nombre) {
  return new Carpeta(puente, '', nombre);
}
