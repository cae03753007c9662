// A folder in memory with the File System Access shape that the folder rules
// are written against (as the browser's picker gives it): folders and files
// by name, values(), getFileHandle, getDirectoryHandle, removeEntry, files
// with getFile and createWritable, and a permission the test can change.
const codificar = (t) => (typeof t === 'string' ? new TextEncoder().encode(t) : new Uint8Array(t));

function error(nombre, texto) {
  return new DOMException(texto, nombre);
}

class ArchivoEnMemoria {
  kind = 'file';
  constructor(name, raiz) {
    this.name = name;
    this.bytes = new Uint8Array(0);
    this.raiz = raiz;
  }
  async getFile() {
    const bytes = this.bytes.slice();
    return { size: bytes.length, arrayBuffer: async () => bytes.buffer };
  }
  async createWritable(opciones = {}) {
    const { keepExistingData = false } = opciones;
    this.raiz.comprobar();
    this.raiz.aperturas.push({ nombre: this.name, ...opciones });
    let buffer = keepExistingData ? [...this.bytes] : [];
    let pos = 0;
    return {
      seek: async (p) => {
        pos = p;
      },
      write: async (datos) => {
        const b = codificar(ArrayBuffer.isView(datos) ? datos.slice().buffer : datos);
        while (buffer.length < pos) buffer.push(0);
        buffer.splice(pos, b.length, ...b);
        pos += b.length;
      },
      truncate: async (n) => {
        buffer = buffer.slice(0, n);
        pos = Math.min(pos, n);
      },
      close: async () => {
        this.bytes = new Uint8Array(buffer);
        this.raiz.escrituras.push(this.name);
      },
    };
  }
}

class CarpetaEnMemoria {
  kind = 'directory';
  constructor(name, raiz) {
    this.name = name;
    this.hijos = new Map();
    this.raiz = raiz ?? this;
  }
  async *values() {
    this.raiz.comprobar();
    yield* [...this.hijos.values()];
  }
  #hijo(name, clase, create) {
    this.raiz.comprobar();
    const h = this.hijos.get(name);
    if (h) {
      if (!(h instanceof clase)) throw error('TypeMismatchError', `${name} no es de ese tipo.`);
      return h;
    }
    if (!create) throw error('NotFoundError', `${name} no está.`);
    const nuevo = new clase(name, this.raiz);
    this.hijos.set(name, nuevo);
    return nuevo;
  }
  async getFileHandle(name, { create = false } = {}) {
    return this.#hijo(name, ArchivoEnMemoria, create);
  }
  async getDirectoryHandle(name, { create = false } = {}) {
    return this.#hijo(name, CarpetaEnMemoria, create);
  }
  async removeEntry(name) {
    this.raiz.comprobar();
    if (!this.hijos.delete(name)) throw error('NotFoundError', `${name} no está.`);
  }
  async queryPermission() {
    return this.raiz.permiso;
  }
  async requestPermission() {
    return this.raiz.permiso;
  }
}

export class RaizEnMemoria extends CarpetaEnMemoria {
  permiso = 'granted';
  escrituras = [];
  aperturas = [];  // every createWritable: {nombre, ...its options}

  // `archivos`: {"a/b.md": text or bytes}.
  constructor(archivos = {}, name = 'memoria') {
    super(name);
    for (const [ruta, contenido] of Object.entries(archivos)) this.poner(ruta, contenido);
  }
  comprobar() {
    if (this.permiso !== 'granted') throw error('NotAllowedError', 'sin permiso');
  }
  #carpetaDe(partes) {
    let dir = this;
    for (const p of partes) {
      if (!dir.hijos.has(p)) dir.hijos.set(p, new CarpetaEnMemoria(p, this));
      dir = dir.hijos.get(p);
    }
    return dir;
  }
  poner(ruta, contenido) {
    const partes = ruta.split('/');
    const nombre = partes.pop();
    const a = new ArchivoEnMemoria(nombre, this);
    a.bytes = codificar(contenido);
    this.#carpetaDe(partes).hijos.set(nombre, a);
  }
  // The file's content as text, or undefined when it is not there.
  texto(ruta) {
    let h = this;
    for (const p of ruta.split('/')) h = h?.hijos?.get(p);
    return h instanceof ArchivoEnMemoria ? new TextDecoder('utf-8', { ignoreBOM: true }).decode(h.bytes) : undefined;
  }
}
