// Where the tests find the staged page scripts, the programs and the sources.
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

export const RAIZ = process.env.KOBREL_RAIZ ?? resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
export const BUILD = process.env.KOBREL_BUILD ?? join(RAIZ, 'build');
export const PAGINA = process.env.KOBREL_PAGINA ?? join(BUILD, 'pagina-prueba');
export const PROGRAMA = process.env.KOBREL_PROGRAMA ?? join(BUILD, 'kobrel');
export const PROGRAMA_DE_PRUEBA = process.env.KOBREL_PROGRAMA_DE_PRUEBA ?? join(BUILD, 'kobrel-prueba');

// Imports a script of the page folder by its path there ("puente.js").
export function modulo(ruta) {
  return import(pathToFileURL(join(PAGINA, ruta)).href);
}
