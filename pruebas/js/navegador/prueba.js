// The test extension's worker: the page scripts, reachable from the tests
// through the worker's global scope. Importing the background registers its
// message listener, as in the extension.
import * as almacen from './almacen.js';
import * as carpeta from './carpeta.js';
import * as fondo from './fondo.js';
import * as marcas from './protocolo/marcas.js';
import * as puente from './puente.js';

globalThis.kobrel = { almacen, carpeta, fondo, marcas, puente };
