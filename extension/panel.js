// The control panel's page script: the shell (panel-marco.js) and the
// parts' modules, loaded in this order so that each part registers its
// painting before the page starts. What the modules export is exported here
// too, for the page's own tests.

export * from './panel-marco.js';
export * from './panel-ias.js';
export * from './panel-dispositivos.js';
export * from './panel-ajustes.js';
export * from './panel-memoria.js';
export * from './panel-inicio.js';
import { empezar } from './panel-marco.js';

if (globalThis.document?.getElementById('principal')) empezar();
