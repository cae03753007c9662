// The extension's own store: the browser's database "kobrel" (version 1),
// reachable only by the extension (or, in the app window, by its page). It
// keeps settings, waiting marks, short-lived chat state under keys of
// "cosas", and the last undo records in "deshacer". The person's memory is
// never kept here.
//
// Every operation opens the database, runs one transaction on one store and
// closes it; nothing is cached. Single operations are atomic; a read-then-
// write that must not interleave with another writer (another tab, the
// panel) goes through `cambiar`.

const BASE = 'kobrel';
const VERSION = 1;
const COSAS = 'cosas';
const DESHACER = 'deshacer';

// Undo is for the moment, not a history.
export const MAX_DESHACER = 50;

function abrir() {
  return new Promise((resolver, rechazar) => {
    const r = indexedDB.open(BASE, VERSION);
    r.onupgradeneeded = () => {
      const db = r.result;
      db.createObjectStore(COSAS);
      db.createObjectStore(DESHACER, { autoIncrement: true });
    };
    r.onsuccess = () => resolver(r.result);
    r.onerror = () => rechazar(r.error);
  });
}

// Runs `hacer(almacen, abortar)` inside one transaction; `hacer` returns a
// function that gives the result once the transaction has completed.
async function enUna(nombre, modo, hacer) {
  const db = await abrir();
  try {
    return await new Promise((resolver, rechazar) => {
      const tx = db.transaction(nombre, modo);
      let error = null;
      const abortar = (e) => {
        error = e;
        try {
          tx.abort();
        } catch {
          // already finished
        }
      };
      let resultado;
      tx.oncomplete = () => resolver(resultado());
      tx.onabort = () => rechazar(error ?? tx.error ?? new Error('la transacción se ha cancelado'));
      tx.onerror = () => {
        if (!error) error = tx.error;
      };
      try {
        resultado = hacer(tx.objectStore(nombre), abortar);
      } catch (e) {
        abortar(e);
      }
    });
  } finally {
    db.close();
  }
}

// The value under `clave`, or undefined.
export function leer(clave) {
  return enUna(COSAS, 'readonly', (a) => {
    const r = a.get(clave);
    return () => r.result;
  });
}

export function guardar(clave, valor) {
  return enUna(COSAS, 'readwrite', (a) => {
    a.put(valor, clave);
    return () => undefined;
  });
}

export function borrar(clave) {
  return enUna(COSAS, 'readwrite', (a) => {
    a.delete(clave);
    return () => undefined;
  });
}

// Reads `clave` and stores what `cambio(viejo)` returns, in one read-write
// transaction; returning undefined stores nothing. `cambio` runs inside the
// transaction and must not wait for anything. {"antes", "despues"}.
export function cambiar(clave, cambio) {
  return enUna(COSAS, 'readwrite', (a, abortar) => {
    let antes;
    let despues;
    const r = a.get(clave);
    r.onsuccess = () => {
      try {
        antes = r.result;
        const nuevo = cambio(antes);
        if (nuevo !== undefined && typeof nuevo?.then === 'function') {
          throw new TypeError('el cambio del almacén no puede esperar a nada');
        }
        if (nuevo === undefined) {
          despues = antes;
        } else {
          a.put(nuevo, clave);
          despues = nuevo;
        }
      } catch (e) {
        abortar(e);
      }
    };
    return () => ({ antes, despues });
  });
}

// Appends `valor` to the list under `clave`, keeping its last `max` items.
// {"lista": the list stored, "fuera": what fell off its front, oldest first}.
export async function añadirALista(clave, valor, max) {
  let fuera = [];
  const { despues } = await cambiar(clave, (vieja) => {
    const lista = [...(Array.isArray(vieja) ? vieja : []), valor];
    const quitar = Math.max(0, lista.length - max);
    fuera = lista.slice(0, quitar);
    return lista.slice(quitar);
  });
  return { lista: despues, fuera };
}

// Stores an undo record (with "cuando", now in ms) and returns its number;
// then, in a second transaction, keeps only the last MAX_DESHACER records.
export async function paraDeshacer(registro) {
  const numero = await enUna(DESHACER, 'readwrite', (a) => {
    const r = a.add({ ...registro, cuando: Date.now() });
    return () => r.result;
  });
  await enUna(DESHACER, 'readwrite', (a) => {
    const r = a.getAllKeys();
    r.onsuccess = () => {
      const claves = r.result;
      if (claves.length > MAX_DESHACER) {
        a.delete(IDBKeyRange.upperBound(claves[claves.length - MAX_DESHACER - 1]));
      }
    };
    return () => undefined;
  });
  return numero;
}

// The undo record numbered `numero`, or undefined.
export function deshacer(numero) {
  return enUna(DESHACER, 'readonly', (a) => {
    const r = a.get(numero);
    return () => r.result;
  });
}

export function olvidarDeshacer(numero) {
  return enUna(DESHACER, 'readwrite', (a) => {
    a.delete(numero);
    return () => undefined;
  });
}
